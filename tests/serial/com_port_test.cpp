/*
 * Opens the serial link on simulated ports and checks what the wire sees: line levels with their
 * times, speed, and the ports left alone. Machine type "I" takes the direct opening, which uses
 * the chosen port, pulses the lines and then sets the divisor; "N" takes the standard opening on
 * COM1 at the speed BaudPrefix gives. Port choice and base address are tested separately, and the
 * last test follows failures through the error trap to the screen. Each test sets the machine type
 * and port first, since OpenComPort works from them.
 */
#include "serial/com_port.h"

#include <gtest/gtest.h>

#include "runtime/transport.h"
#include "serial/line_control.h"
#include "support/serial_fixtures.h"

namespace gx5t {
namespace {

using testing::CountShown;
using testing::Lines;
using testing::LinesAt;
using testing::Rig;
using testing::SetUpMachine;
using testing::Shown;
using testing::SpeedWatcher;
using testing::TrapLive;

constexpr double kStep = 0.0025;

// Runs each of the four ports with MD low and with MD high beforehand, because the opening makes
// one line change more when MD has to be lowered first.
TEST(DirectOpening, PulsesTheLinesIn2_5msStepsThenRunsAtTheExtendedSpeed) {
  for (int port = 1; port <= 4; ++port) {
    for (bool md_before : {false, true}) {
      SCOPED_TRACE("COM" + std::to_string(port) + (md_before ? " MD high before" : " MD low before"));
      Rig rig;
      SetUpMachine(rig, "I", std::to_string(port));
      rig.app.link.BaudDivisor = 11;
      rig.app.link.BaudPrefix = "96";
      VirtualSerialPort& wire = rig.ports.port(port);
      SpeedWatcher speeds(rig.clock);
      wire.Attach(&speeds);
      SetPowerLine(rig.app.rt, rig.app.link, 1);  // as the synchronisation leaves it
      if (md_before) SetModeLine(rig.app.rt, rig.app.link, 1);
      // Puts the line changes of the setup before t0, so the filter on the trace below leaves just
      // those of the opening.
      rig.clock.AdvanceTo(1.0);
      const double t0 = rig.clock.Now();
      wire.PeerSend(0x55);  // arrives during the opening: dropped by it

      OpenComPort(rig.app.rt, rig.app.link, rig.app.start.MachineType);

      std::vector<VirtualSerialPort::LineChange> changes;
      for (const auto& c : wire.line_trace())
        if (c.time >= t0) changes.push_back(c);
      std::vector<VirtualSerialPort::LineChange> expected;
      // In these entries the first flag is DTR, which carries +5V, and the second is RTS, which
      // carries MD. With MD already low nothing changes at t0, so three changes are expected
      // instead of four.
      if (md_before) expected.push_back({t0, true, false});  // MD low, +5V kept
      // Opening the channel raises both lines and closing it drops both, so the sequence is open
      // at 2.5 ms, close at 5 ms and open again at 7.5 ms after t0.
      expected.push_back({t0 + kStep, true, true});
      expected.push_back({t0 + 2 * kStep, false, false});
      expected.push_back({t0 + 3 * kStep, true, true});
      ASSERT_EQ(changes.size(), expected.size());
      for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(changes[i].time, expected[i].time, 1e-9) << i;
        EXPECT_EQ(changes[i].dtr, expected[i].dtr) << i;
        EXPECT_EQ(changes[i].rts, expected[i].rts) << i;
      }
      // The channel opens at 9600 bit/s; only after the second opening does
      // the divisor latch take the link to 115200 / 11.
      ASSERT_FALSE(speeds.changes.empty());
      // 115200 / 11 is 10472.7, and the port reports the whole part.
      EXPECT_EQ(speeds.changes.back().speed, 10472u);
      EXPECT_GE(speeds.changes.back().time, t0 + 3 * kStep - 1e-9);
      for (const auto& c : speeds.changes) {
        if (c.time < t0 + 3 * kStep - 1e-9) {
          EXPECT_EQ(c.speed, 9600u);
        }
      }
      EXPECT_EQ(wire.Speed(), 10472u);
      EXPECT_TRUE(rig.app.rt.serial.IsOpen());
      // The direct opening replaces the "96" set above, whereas the standard opening leaves
      // BaudPrefix as it was.
      EXPECT_EQ(rig.app.link.BaudPrefix, "48");
      EXPECT_FALSE(ByteWaiting(rig.app.rt));
      for (int other = 1; other <= 4; ++other) {
        if (other != port) {
          EXPECT_TRUE(rig.ports.port(other).line_trace().empty()) << other;
        }
      }
    }
  }
}

// The divisor is rounded first and then cut to its low eight bits: 257 leaves 1 and so 115200
// bit/s, while -1 leaves 255 and so 451 bit/s.
TEST(DirectOpening, DivisorReachesTheLatchRoundedHalfToEvenAsEightBits) {
  struct Case {
    double divisor;
    unsigned speed;
  } cases[] = {
      {12, 9600}, {1, 115200}, {11, 10472}, {192, 600},
      {2.5, 57600},   // rounds to 2
      {3.5, 28800},   // rounds to 4
      {256, 2},       // DLL 00h: the 8250's slowest rate, approached with 2 bit/s
      {257, 115200},  // DLL 01h
      {-1, 451},      // FFh
  };
  for (const Case& c : cases) {
    Rig rig;
    SetUpMachine(rig, "I", "1");
    rig.app.link.BaudDivisor = c.divisor;
    OpenComPort(rig.app.rt, rig.app.link, rig.app.start.MachineType);
    EXPECT_EQ(rig.ports.port(1).Speed(), c.speed) << c.divisor;
    // The line format stays as the channel set it, DLAB off.
    EXPECT_EQ(rig.app.rt.uart.In(0x3FB), 0x07) << c.divisor;
  }
}

// On machine type "N" the chosen port has no effect on the opening: ComBase stays 0 and COM2 to
// COM4 see no line change.
TEST(StandardOpening, OpensCom1AtTheStandardSpeedWhateverPortIsChosen) {
  for (const char* port : {"1", "2", "3", "4"}) {
    for (const auto& [prefix, speed] : {std::pair{"96", 9600u}, std::pair{"48", 4800u}}) {
      Rig rig;
      SetUpMachine(rig, "N", port);
      rig.app.link.BaudPrefix = prefix;
      OpenComPort(rig.app.rt, rig.app.link, rig.app.start.MachineType);
      EXPECT_EQ(rig.app.link.ComBase, 0) << port;
      EXPECT_TRUE(rig.app.rt.serial.IsOpen()) << port;
      EXPECT_EQ(rig.ports.port(1).Speed(), speed) << port;
      EXPECT_EQ(LinesAt(rig.ports.port(1), rig.clock.Now()), (Lines{true, true})) << port;
      // A single change, both lines rising together, shows that the channel was opened once and
      // not closed in between.
      EXPECT_EQ(rig.ports.port(1).line_trace().size(), 1u) << port;  // no pulses
      for (int other = 2; other <= 4; ++other) EXPECT_TRUE(rig.ports.port(other).line_trace().empty());
      EXPECT_EQ(rig.app.link.BaudPrefix, prefix);
    }
  }
}

// A key outside 1 to 4 selects COM1 and says so on the screen; pressing 1 selects the same port
// without that message.
TEST(ChooseComPort, KeysOneToFourChooseAnyOtherKeyMeansCom1) {
  struct Case {
    std::string key;
    std::string port;
    bool says_com1;
  } cases[] = {
      {"1", "1", false}, {"2", "2", false}, {"3", "3", false}, {"4", "4", false},
      {"5", "1", true},  {"x", "1", true},  {keys::F(1), "1", true},  // F1 reads as ";"
      {keys::kEnter, "1", true}, {keys::Extended('R'), "1", true},    // Insert reads as "R"
  };
  for (const char* machine : {"I", "N"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(machine) + " key " + c.port);
      Rig rig;
      // Starts from port 4, so a result of "1" can only come from the choice made here.
      SetUpMachine(rig, machine, "4");
      rig.app.link.BaudPrefix = "96";
      rig.keyboard.Type(c.key);
      ChooseComPort(rig.app.rt, rig.app.link, rig.app.Config, rig.app.start.MachineType);
      EXPECT_EQ(rig.app.link.SelectedPort, c.port);
      EXPECT_EQ(Shown(rig, "COM1 Selected."), c.says_com1);
      EXPECT_EQ(rig.Lines().at(0), "Do you want to change the COM PORT from COM1 to COM4 ?");
      EXPECT_EQ(rig.Lines().at(1), "Press 1 to 4 key to select the COM PORT. [Default:COM1]");
      // The choice is also written to the configuration, together with the current BaudPrefix.
      EXPECT_EQ(rig.app.Config.ConfigValue(kRowComPort), c.port);
      EXPECT_EQ(rig.app.Config.ConfigValue(kRowBo), "96");
      const std::uint16_t bases[] = {0x3F8, 0x2F8, 0x3220, 0x3228};
      // The port digit picks the table entry: "3" gives index 2 and so 3220h. Machine type "N"
      // keeps 0 for every port.
      EXPECT_EQ(rig.app.link.ComBase, std::string(machine) == "I" ? bases[c.port[0] - '1'] : 0);
    }
  }
}

// The steps build on each other: "N" gives 0, "I" with port 3 gives 3220h, and the unknown port 9
// then leaves that last base in place.
TEST(SetComBase, FollowsThePortTableOnlyOnMachineTypeI) {
  Rig rig;
  rig.app.link.SelectedPort = "3";
  SetComBase(rig.app.link, "N");
  EXPECT_EQ(rig.app.link.ComBase, 0);
  SetComBase(rig.app.link, "I");
  EXPECT_EQ(rig.app.link.ComBase, 0x3220);
  rig.app.link.SelectedPort = "9";  // only a configuration file can hold this
  SetComBase(rig.app.link, "I");
  EXPECT_EQ(rig.app.link.ComBase, 0x3220);
}

// With the trap live, a failure inside OpenComPort is shown on the display with its code. Whether
// the call then returns or throws ReturnToMenu depends on the failure, so each block builds its
// own rig.
TEST(OpenComPortFailures, AreReportedByTheTrap) {
  {  // already open: the general case, which closes the channel
    Rig rig;
    SetUpMachine(rig, "N", "1");
    TrapLive(rig);
    rig.app.link.BaudPrefix = "96";
    OpenComPort(rig.app.rt, rig.app.link, rig.app.start.MachineType);
    // Typed after the first opening, so the key is there for the report of the second one.
    rig.keyboard.Type("k");
    OpenComPort(rig.app.rt, rig.app.link, rig.app.start.MachineType);
    EXPECT_TRUE(Shown(rig, " Err CODE =  55")) << rig.display.Text();
    EXPECT_TRUE(Shown(rig, "  ??? Error."));
  }
  {  // a port outside COM1 to COM4 opens nothing; the flush meets the closed channel
    Rig rig;
    SetUpMachine(rig, "I", "7");
    TrapLive(rig);
    OpenComPort(rig.app.rt, rig.app.link, rig.app.start.MachineType);
    EXPECT_FALSE(rig.app.rt.serial.IsOpen());
    // The code must appear exactly once, so the skipped opening adds no second report of its own.
    EXPECT_EQ(CountShown(rig, " Err CODE =  52"), 1) << rig.display.Text();
    for (int p = 1; p <= 4; ++p) EXPECT_TRUE(rig.ports.port(p).line_trace().empty());
  }
  {  // a device that cannot be had: back to the menu
    Rig rig;
    SetUpMachine(rig, "I", "2");
    TrapLive(rig);
    rig.ports.Refuse(2, kDeviceUnavailable);
    rig.keyboard.Type("k");
    // Unlike the other failures here, this one leaves the call by exception, and the channel must
    // still be closed afterwards.
    EXPECT_THROW(OpenComPort(rig.app.rt, rig.app.link, rig.app.start.MachineType), ReturnToMenu);
    EXPECT_TRUE(Shown(rig, "  I/O Error!! Err CODE =  68")) << rig.display.Text();
    EXPECT_FALSE(rig.app.rt.serial.IsOpen());
  }
  {  // an empty BaudPrefix is a text the channel cannot take
    Rig rig;
    SetUpMachine(rig, "N", "1");
    TrapLive(rig);
    rig.app.link.BaudPrefix = "";
    // Queues as many keys as the trap allows repeats, so no report is left waiting for one.
    for (int i = 0; i < ErrorTrap::kMaxRepeats; ++i) rig.keyboard.Type("k");
    OpenComPort(rig.app.rt, rig.app.link, rig.app.start.MachineType);
    EXPECT_TRUE(Shown(rig, " Err CODE =  5")) << rig.display.Text();
    EXPECT_FALSE(rig.app.rt.serial.IsOpen());
  }
}

}  // namespace
}  // namespace gx5t
