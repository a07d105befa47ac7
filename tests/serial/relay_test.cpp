// gx5t-relay, the modelled adapter between two pseudo-terminals: its
// command line, bytes passed each way unchanged and never before their
// delay, and a whole write through it to gx5t-target.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "image/sfl_format.h"
#include "platform/host_clock.h"
#include "platform/host_files.h"
#include "platform/host_serial.h"
#include "platform/prompt_answerer.h"
#include "platform/virtual_display.h"
#include "protocol/write_sequence.h"
#include "shell/app.h"
#include "target/pty_relay.h"
#include "target/target_process.h"
#include "target/write_setup.h"
#include "test_files.h"

namespace gx5t {
namespace {

using target::ParseRelayOptions;

// Each direction keeps its own delay and tick, and the one not given stays 0. The second call
// swaps the two kinds, so all four options are read once.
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

  // The messages are compared whole, so their wording is part of what is tested. A lone
  // --send-delay also lacks a device, yet the missing value is the error reported. A negative time
  // and a number with a unit after it get the same message.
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

std::string Program(const char* name) { return std::string(GX5T_BINARY_DIR) + "/" + name; }

// Reads up to `n` bytes within `seconds`; the time the last one came.
std::vector<std::uint8_t> ReadFrom(int fd, std::size_t n, double seconds, double* last_at) {
  // The caller gets fewer than `n` bytes when the time runs out, and `last_at` is left alone if
  // nothing came.
  std::vector<std::uint8_t> got;
  const double until = MonotonicSeconds() + seconds;
  while (got.size() < n && MonotonicSeconds() < until) {
    pollfd p{fd, POLLIN, 0};
    // The 5 ms limit brings the loop back to its deadline even on a silent line.
    if (poll(&p, 1, 5) <= 0) continue;
    std::uint8_t buffer[512];
    // Asking for no more than is still missing keeps the result within `n`: with 256 wanted and
    // 200 read, the next read asks for at most 56.
    ssize_t r = read(fd, buffer, std::min(sizeof buffer, n - got.size()));
    if (r > 0) {
      got.insert(got.end(), buffer, buffer + r);
      *last_at = MonotonicSeconds();
    }
  }
  return got;
}

TEST(Relay, PassesEveryByteEachWayNotBeforeItsDelay) {
  // The device: a pty whose master the test holds.
  int device = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(device, 0);
  ASSERT_EQ(grantpt(device), 0);
  ASSERT_EQ(unlockpt(device), 0);
  target::TargetProcess relay(Program("gx5t-relay"),
                              {"--send-delay", "0.03", "--receive-delay", "0.02", ptsname(device)});
  int writer = open(relay.tty_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  // All 256 values include the control codes a terminal may act on, such as 0x03, 0x0D, 0x11 and
  // 0x13, so any translation on the way shows up as a difference.
  std::vector<std::uint8_t> bytes;
  for (int v = 0; v < 256; ++v) bytes.push_back(static_cast<std::uint8_t>(v));

  // The clock is read before the write, so a busy machine can only lengthen the measured time,
  // never bring it under the bound. If nothing arrives, `last` stays 0 and the bound fails too.
  double start = MonotonicSeconds(), last = 0;
  ASSERT_EQ(write(writer, bytes.data(), bytes.size()), 256);
  EXPECT_EQ(ReadFrom(device, 256, 3, &last), bytes);
  EXPECT_GE(last - start, 0.03);

  start = MonotonicSeconds();
  ASSERT_EQ(write(device, bytes.data(), bytes.size()), 256);
  EXPECT_EQ(ReadFrom(writer, 256, 3, &last), bytes);
  EXPECT_GE(last - start, 0.02);
  close(writer);
  EXPECT_EQ(relay.Stop(), 0);
  close(device);
}

// The real program's path: the host serial port on the relay's tty, the
// board behind it, 1 ms each way; the flash equals the image.
TEST(Relay, AWriteThroughTheRelayFillsTheFlash) {
  testing::TempDir dir;
  const std::string flash_file = dir.path() + "/flash.bin";
  std::string sfl, expected;
  for (int page = 0; page < 16; ++page) {
    PageBytes bytes;
    // The values wrap at 256: page 2, byte 90 gives 22 + 270 = 292, stored as 36. Each page starts
    // 11 higher than the one before, so pages written in the wrong place do not match.
    for (int i = 0; i < kPageSize; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(page * 11 + i * 3);
    sfl += FormatPageLine(static_cast<std::uint32_t>(page), bytes) + "\r\n";
    expected.append(bytes.begin(), bytes.end());
  }
  dir.Write("APP.SFL", sfl);
  // The chain is built from the board outwards, because the relay needs the board's tty path and
  // the serial port mapping needs the relay's.
  target::TargetProcess board(Program("gx5t-target"), {"--speed", "115200", "--flash-out", flash_file});
  target::TargetProcess relay(Program("gx5t-relay"),
                              {"--send-delay", "0.001", "--receive-tick", "0.001", board.tty_path()});
  // These objects are declared before `app`, which is built from them, so they are destroyed after
  // it.
  HostClock clock;
  PromptAnswerer keys;
  VirtualDisplay display;
  HostFileSystem files(dir.path());
  files.MapDrive('C', dir.path());
  HostSerialPorts ports(clock);
  ports.MapPort(1, relay.tty_path());
  App app(Platform{clock, keys, display, files, ports}, "");
  SetUpUnattendedWrite(app, "10", "7FF");
  app.WriteMode = 3;
  RunWriteSequence(app);
  EXPECT_EQ(app.NgCode, 0);
  EXPECT_EQ(board.Stop(), 0);
  // The file is read after the board has been stopped, so the comparison does not race with a
  // board still running.
  std::ifstream in(flash_file, std::ios::binary);
  std::stringstream flash;
  flash << in.rdbuf();
  // Comparing inside EXPECT_TRUE keeps a failure to one sentence, where EXPECT_EQ would print both
  // binary strings.
  EXPECT_TRUE(flash.str() == expected) << "the flash file differs from the image";
}

}  // namespace
}  // namespace gx5t
