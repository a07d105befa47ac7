// gx5t-relay, the modelled adapter between two pseudo-terminals: its
// command line, bytes passed each way unchanged and never before their
// delay, and a whole write through it to gx5t-target.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/real_time_rig.h"
#include "target/pty_relay.h"
#include "support/target_process.h"

namespace gx5t {
namespace {

using target::ParseRelayOptions;
using testing::BuiltProgram;
using testing::HostWriteRig;
using testing::ReadUpTo;

TEST(RelayOptions, TakesADelayOrATickEachWayAndOneDevice) {
  auto o = ParseRelayOptions({"--send-delay", "0.001", "--receive-tick", "0.016", "/dev/pts/9"});
  EXPECT_EQ(o.error, "");
  EXPECT_EQ(o.send.fixed, 0.001);
  EXPECT_EQ(o.send.tick, 0);
  EXPECT_EQ(o.receive.tick, 0.016);
  EXPECT_EQ(o.device, "/dev/pts/9");
  o = ParseRelayOptions({"--receive-delay", "0.004", "--send-tick", "0.002", "/dev/pts/9"});
  EXPECT_EQ(o.receive.fixed, 0.004);
  EXPECT_EQ(o.send.tick, 0.002);
  EXPECT_TRUE(ParseRelayOptions({"--help"}).help);

  const std::pair<std::vector<std::string>, std::string> bad[] = {
      {{}, "no DEVICE given"},
      {{"--send-delay"}, "--send-delay needs a value"},
      {{"--send-delay", "-1", "/dev/x"}, "--send-delay: not a time in seconds (0 to 10): -1"},
      {{"--receive-tick", "1ms", "/dev/x"}, "--receive-tick: not a time in seconds (0 to 10): 1ms"},
      {{"--latency", "1", "/dev/x"}, "unknown option: --latency"},
      {{"/dev/x", "/dev/y"}, "one DEVICE only: /dev/y"},
  };
  for (const auto& [args, error] : bad) EXPECT_EQ(ParseRelayOptions(args).error, error);
}

TEST(Relay, PassesEveryByteEachWayNotBeforeItsDelay) {
  // The device: a pty whose master the test holds.
  testing::Pty device;
  target::TargetProcess relay(BuiltProgram("gx5t-relay"),
                              {"--send-delay", "0.03", "--receive-delay", "0.02", device.path()});
  int writer = open(relay.tty_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  std::vector<std::uint8_t> bytes;
  for (int v = 0; v < 256; ++v) bytes.push_back(static_cast<std::uint8_t>(v));

  double start = MonotonicSeconds(), last = 0;
  ASSERT_EQ(write(writer, bytes.data(), bytes.size()), 256);
  EXPECT_EQ(ReadUpTo(device.master(), 256, 3, &last), bytes);
  EXPECT_GE(last - start, 0.03);

  start = MonotonicSeconds();
  ASSERT_EQ(write(device.master(), bytes.data(), bytes.size()), 256);
  EXPECT_EQ(ReadUpTo(writer, 256, 3, &last), bytes);
  EXPECT_GE(last - start, 0.02);
  close(writer);
  EXPECT_EQ(relay.Stop(), 0);
}

// The real program's path: the host serial port on the relay's tty, the
// board behind it, 1 ms each way; the flash equals the image.
TEST(Relay, AWriteThroughTheRelayFillsTheFlash) {
  testing::TempDir dir;
  const auto image = testing::MakePageImage(16, [](int page, int i) { return page * 11 + i * 3; });
  dir.Write("APP.SFL", image.sfl);
  target::TargetProcess board(BuiltProgram("gx5t-target"),
                              {"--speed", "115200", "--flash-out", dir.path() + "/flash.bin"});
  target::TargetProcess relay(BuiltProgram("gx5t-relay"),
                              {"--send-delay", "0.001", "--receive-tick", "0.001", board.tty_path()});
  HostWriteRig rig(dir, relay.tty_path(), "10", "7FF");
  rig.Write();
  EXPECT_EQ(rig.app.write.NgCode, 0);
  EXPECT_EQ(board.Stop(), 0);
  EXPECT_TRUE(dir.Read("flash.bin") == image.bytes) << "the flash file differs from the image";
}

}  // namespace
}  // namespace gx5t
