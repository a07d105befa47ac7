#include "protocol/acknowledgement.h"

#include <gtest/gtest.h>

#include "runtime/transport.h"
#include "support/serial_fixtures.h"

namespace gx5t {
namespace {

TEST(WaitAck, AnswersAndTimeOuts) {
  struct Case {
    const char* name;
    std::vector<std::pair<double, std::uint8_t>> answer;  // start time, byte
    int ng_before;
    int ng_after;
    int left_waiting;
  } cases[] = {
      {"other bytes are dropped before the ACK", {{0, 0x41}, {0, 0x05}}, 0, 0, 0},
      {"NAK", {{0, 0x15}}, 0, 3, 0},
      {"the NAK decides before a later ACK", {{0, 0x15}, {0, 0x05}}, 0, 3, 1},
      {"an ACK after 0.9 s is accepted", {{0.9, 0x05}}, 0, 0, 0},
      {"an ACK after 1.1 s is not", {{1.1, 0x05}}, 0, 2, 1},
      {"nothing at all", {}, 0, 2, 0},
      {"an ACK leaves an earlier code in place", {{0, 0x05}}, 3, 3, 0},
      {"the ASCII ACK is no acknowledgement", {{0, 0x06}}, 0, 2, 0},
  };
  for (const Case& c : cases) {
    testing::OpenLine line;
    for (auto [t, v] : c.answer) line.PeerAt(t, v);
    line.rig.app.write.NgCode = c.ng_before;
    const double start = line.rig.clock.Now();
    WaitAck(line.rig.app.rt, line.rig.app.write);
    EXPECT_EQ(line.rig.app.write.NgCode, c.ng_after) << c.name;
    if (c.ng_after == 2) {
      // Gives up at the first look after the limit, not much later.
      EXPECT_GT(line.rig.clock.Now() - start, 1.0) << c.name;
      EXPECT_LT(line.rig.clock.Now() - start, 1.001) << c.name;
    }
    line.rig.clock.AdvanceTo(line.rig.clock.Now() + 2);
    EXPECT_EQ(line.Waiting(), c.left_waiting) << c.name;
  }
}

// A clock whose sleeps end late, as on a loaded machine; the virtual
// world (the UART, the adapter) keeps its own time.
class LateClock : public Clock {
 public:
  LateClock(VirtualClock& inner, double late) : inner_(inner), late_(late) {}
  double Now() override { return inner_.Now(); }
  void SleepUntil(double t) override { inner_.SleepUntil(t > inner_.Now() ? t + late_ : t); }
  void Spin() override { inner_.Spin(); }

 private:
  VirtualClock& inner_;
  double late_;
};

// A frame in the write-ahead window leaves back to back through a USB
// adapter (1 ms from hand-over to the wire) even when every wake-up from
// the window's wait comes late, by up to 2.5 ms; a shorter window left the
// line idle at each late wake-up.
TEST(FrameWindow, AFrameLeavesBackToBackThoughTheWakeUpsComeLate) {
  for (double late : {0.0, 0.001, 0.0025}) {
    testing::TempDir dir;
    VirtualClock clock;
    LateClock late_clock(clock, late);
    VirtualKeyboard keyboard(clock);
    VirtualDisplay display;
    auto files = testing::MakeTestFiles(dir.path());
    VirtualSerialPorts ports(clock, {0.001});
    App app(Platform{late_clock, keyboard, display, *files, ports}, "");
    InstallErrorTable(app);
    app.rt.serial.Open("COM1:115200,N,8,2,BIN,CD0,CS0,DS0");
    {
      FrameWindow window(app.rt);
      for (int i = 0; i < 133; ++i) SendByte(app.rt, i);
    }
    app.rt.serial.Close();
    const auto& sent = ports.port(1).sent();
    ASSERT_EQ(sent.size(), 133u) << late;
    for (std::size_t i = 1; i < sent.size(); ++i)
      ASSERT_NEAR(sent[i].time - sent[i - 1].time, 11.0 / 115200, 1e-9) << "late " << late << ", byte " << i;
    EXPECT_LT(ports.port(1).writes(), 10u) << late;  // still handed over in a few writes
  }
}

}  // namespace
}  // namespace gx5t
