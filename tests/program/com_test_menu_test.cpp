#include "program/com_test_menu.h"

#include <gtest/gtest.h>

#include "support/serial_fixtures.h"

namespace gx5t {
namespace {

using testing::Lines;
using testing::LinesAt;
using testing::Rig;
using testing::SetUpMachine;
using testing::Shown;
using testing::TrapLive;

constexpr const char* kPowerOn = "   +5V CNTL ON  DTR(4pin)= H (+12V)";
constexpr const char* kPowerOff = "   +5V CNTL OFF DTR(4pin)= L (-12V)";
constexpr const char* kModeOn = "    MD CNTL ON  RTS(4pin)= H (+12V)";
constexpr const char* kModeOff = "    MD CNTL OFF RTS(4pin)= L (-12V)";
constexpr const char* kLinkOn = "    RS232C ON";  // its final blank is not visible on the screen
constexpr const char* kLinkOff = "    RS232C OFF";

// A program on the COM test menu: the keys given are pressed, then the menu
// redraws and waits for the next one (the script ends there).
struct TestMenu {
  TestMenu(const std::string& machine, const std::string& port) {
    SetUpMachine(rig, machine, port);
    rig.app.link.BaudDivisor = 12;
    rig.app.link.BaudPrefix = "96";
    rig.app.start.ConfigFileName = "C:\\TEST.CFG";
    rig.app.Config.SetConfigValue(kRowPc, machine);
  }
  void Press(const std::vector<std::string>& keys) {
    for (const std::string& k : keys) rig.keyboard.Type(k);
    rig.RunPart([&] { ComTestMenu(rig.app); });
  }
  std::vector<std::string> Status() const { return {rig.display.Row(4), rig.display.Row(5), rig.display.Row(6)}; }
  Lines LinesNow(int port) { return LinesAt(rig.ports.port(port), rig.clock.Now()); }
  Rig rig;
};

TEST(ComTestMenu, ScreenShowsTheUartAddressOfEachPort) {
  struct Case {
    const char* machine;
    const char* port;
    const char* address;
  } cases[] = {{"I", "1", "3F8"}, {"I", "2", "2F8"}, {"I", "3", "3220"}, {"I", "4", "3228"}, {"N", "3", "0"}};
  for (const Case& c : cases) {
    TestMenu m(c.machine, c.port);
    Rig& rig = m.rig;
    // A line left on elsewhere does not show: the menu starts with its flags off.
    rig.app.rt.uart.Out(0x3FC, 0x03);
    m.Press({});
    EXPECT_EQ(rig.display.Row(1), " 1: +5V ON/OFF, 2: MD ON/OFF, 3: RS232C ON/OFF, 4: COM Port Change,  R: RETURN");
    EXPECT_EQ(rig.display.Row(2), "");
    EXPECT_EQ(rig.display.Row(3), std::string("  Comadd = $") + c.address);
    EXPECT_EQ(m.Status(), (std::vector<std::string>{kPowerOff, kModeOff, kLinkOff})) << c.port;
    EXPECT_EQ(rig.display.Row(7), "");
  }
}

TEST(ComTestMenu, KeysSwitchTheLinesAndTheLinkAndTheTextsShowTheRealLevels) {
  struct Case {
    std::vector<std::string> keys;
    std::vector<std::string> status;
    Lines lines;
    bool link_open;
  } cases[] = {
      {{"1"}, {kPowerOn, kModeOff, kLinkOff}, {true, false}, false},
      {{"1", "1"}, {kPowerOff, kModeOff, kLinkOff}, {false, false}, false},
      {{"2"}, {kPowerOff, kModeOn, kLinkOff}, {false, true}, false},
      {{"1", "2"}, {kPowerOn, kModeOn, kLinkOff}, {true, true}, false},
      {{"3"}, {kPowerOn, kModeOn, kLinkOn}, {true, true}, true},
      {{"3", "3"}, {kPowerOff, kModeOff, kLinkOff}, {false, false}, false},
      // Closing the link drops both lines, also one switched on before.
      {{"1", "3", "3"}, {kPowerOff, kModeOff, kLinkOff}, {false, false}, false},
      // A line switched off while the link is open is off, and says so.
      {{"3", "1"}, {kPowerOff, kModeOn, kLinkOn}, {false, true}, true},
      {{"3", "2"}, {kPowerOn, kModeOff, kLinkOn}, {true, false}, true},
      {{"x"}, {kPowerOff, kModeOff, kLinkOff}, {false, false}, false},
      {{"5", keys::F(2)}, {kPowerOff, kModeOff, kLinkOff}, {false, false}, false},
  };
  for (const Case& c : cases) {
    std::string name;
    for (const auto& k : c.keys) name += k + " ";
    TestMenu m("I", "1");
    m.Press(c.keys);
    EXPECT_EQ(m.Status(), c.status) << name;
    EXPECT_EQ(m.LinesNow(1), c.lines) << name;
    EXPECT_EQ(m.rig.app.rt.serial.IsOpen(), c.link_open) << name;
  }
}

TEST(ComTestMenu, LinkRunsAtTheExtendedSpeed) {
  TestMenu m("I", "1");
  m.rig.app.link.BaudDivisor = 6;
  m.Press({"3"});
  EXPECT_EQ(m.rig.ports.port(1).Speed(), 19200u);
}

TEST(ComTestMenu, LeavingClosesTheLinkAndDropsBothLines) {
  for (const char* leave : {"R", "r"}) {
    TestMenu m("I", "3");
    Rig& rig = m.rig;
    for (const char* k : {"1", "2", "3"}) rig.keyboard.Type(k);
    rig.keyboard.Type(leave);
    ComTestMenu(rig.app);  // returns: no keys left over
    EXPECT_FALSE(rig.app.rt.serial.IsOpen()) << leave;
    EXPECT_EQ(m.LinesNow(3), (Lines{false, false})) << leave;
    EXPECT_EQ(rig.app.rt.uart.In(0x3224), 0x00) << leave;
  }
}

TEST(ComTestMenu, Key4ChangesThePortAndSavesAtOnce) {
  TestMenu m("I", "1");
  Rig& rig = m.rig;
  m.Press({"4", "2"});
  EXPECT_EQ(rig.display.Row(3), "  Comadd = $2F8");
  EXPECT_EQ(rig.app.link.SelectedPort, "2");
  std::string saved = rig.ReadFile("TEST.CFG");
  EXPECT_NE(saved.find("COM_PORT=2;\r\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("PC$=I;\r\n"), std::string::npos) << saved;
  // The link now opens on COM2.
  m.Press({"3"});
  EXPECT_EQ(m.LinesNow(2), (Lines{true, true}));
  EXPECT_TRUE(rig.ports.port(1).line_trace().empty());
}

// Key 4 first closes the link and drops both lines on the port it leaves,
// and the texts say so: no board stays powered on a port the screen no
// longer shows, whatever was switched on there. Leaving then leaves every
// port the menu touched with both lines off.
TEST(ComTestMenu, Key4SwitchesEverythingOffOnTheOldPortBeforeTheChange) {
  struct Case {
    const char* machine;
    std::vector<std::string> keys;  // the last two: key 4 and the port chosen, unless R follows
    std::vector<std::string> status;
    Lines com1, com2;
  } cases[] = {
      {"I", {"1", "2", "4", "2"}, {kPowerOff, kModeOff, kLinkOff}, {false, false}, {false, false}},
      {"I", {"3", "4", "2"}, {kPowerOff, kModeOff, kLinkOff}, {false, false}, {false, false}},
      {"I", {"1", "3", "2", "4", "2"}, {kPowerOff, kModeOff, kLinkOff}, {false, false}, {false, false}},
      // The same port chosen again: the lines are off there too, as the texts say.
      {"I", {"1", "2", "4", "1"}, {kPowerOff, kModeOff, kLinkOff}, {false, false}, {false, false}},
      // The lines switched on after the change are the new port's alone.
      {"I", {"1", "2", "4", "2", "1"}, {kPowerOn, kModeOff, kLinkOff}, {false, false}, {true, false}},
      // On machine type "N" the link runs on COM1 whatever the port: it is closed.
      {"N", {"3", "4", "2"}, {kPowerOff, kModeOff, kLinkOff}, {false, false}, {false, false}},
  };
  for (const Case& c : cases) {
    std::string name = std::string(c.machine) + ": ";
    for (const auto& k : c.keys) name += k + " ";
    TestMenu m(c.machine, "1");
    m.Press(c.keys);
    EXPECT_EQ(m.Status(), c.status) << name;
    EXPECT_EQ(m.LinesNow(1), c.com1) << name;
    EXPECT_EQ(m.LinesNow(2), c.com2) << name;
    EXPECT_FALSE(m.rig.app.rt.serial.IsOpen()) << name;
    EXPECT_EQ(m.rig.app.rt.uart.In(0x3FC) & 0x03, 0) << name;
  }
  // Leaving after a change: both ports low, the link closed.
  TestMenu m("I", "1");
  Rig& rig = m.rig;
  for (const char* k : {"1", "2", "4", "2", "1", "3", "R"}) rig.keyboard.Type(k);
  ComTestMenu(rig.app);
  EXPECT_FALSE(rig.app.rt.serial.IsOpen());
  EXPECT_EQ(m.LinesNow(1), (Lines{false, false}));
  EXPECT_EQ(m.LinesNow(2), (Lines{false, false}));
  EXPECT_EQ(rig.app.rt.uart.In(0x3FC) & 0x03, 0);
  EXPECT_EQ(rig.app.rt.uart.In(0x2FC) & 0x03, 0);
}

TEST(ComTestMenu, Key4OnMachineTypeNKeepsTheAddressAndTheLinkOnCom1) {
  TestMenu m("N", "1");
  Rig& rig = m.rig;
  m.Press({"4", "3", "3"});
  EXPECT_EQ(rig.display.Row(3), "  Comadd = $0");
  EXPECT_EQ(rig.app.link.SelectedPort, "3");
  EXPECT_NE(rig.ReadFile("TEST.CFG").find("COM_PORT=3;\r\n"), std::string::npos);
  EXPECT_EQ(m.LinesNow(1), (Lines{true, true}));
  EXPECT_TRUE(rig.ports.port(3).line_trace().empty());
}

// A failure inside the menu fails the whole menu; the trap then leaves it
// (here: the general case), and the target is not left powered.
TEST(ComTestMenu, AFailureThatLeavesTheMenuLeavesBothLinesOff) {
  TestMenu m("I", "1");
  Rig& rig = m.rig;
  TrapLive(rig);
  rig.app.rt.serial.Open("COM1:9600,N,8,2,BIN,CD0,CS0,DS0");  // so that key 3 fails with 55
  for (const char* k : {"1", "3", "k"}) rig.keyboard.Type(k);
  rig.app.rt.trap.Run([&] { ComTestMenu(rig.app); });
  EXPECT_TRUE(Shown(rig, " Err CODE =  55")) << rig.display.Text();
  EXPECT_FALSE(rig.app.rt.serial.IsOpen());
  EXPECT_EQ(m.LinesNow(1), (Lines{false, false}));
  EXPECT_TRUE(rig.keyboard.Spent());
}

// A failed save under key 4 (the directory is missing) runs the menu again
// from the start after the path dialogue: its flags are off again, and so
// are the lines, which the operator had switched on before.
TEST(ComTestMenu, AFailureThatRunsTheMenuAgainStartsWithBothLinesReallyOff) {
  TestMenu m("I", "1");
  Rig& rig = m.rig;
  TrapLive(rig);
  rig.app.start.ConfigFileName = "C:\\NODIR\\TEST.CFG";
  for (const char* k : {"1", "2", "4", "1"}) rig.keyboard.Type(k);
  rig.keyboard.TypeLine("C:\\");  // the path dialogue
  rig.RunPart([&] { rig.app.rt.trap.Run([&] { ComTestMenu(rig.app); }); });
  EXPECT_TRUE(Shown(rig, "  No PATH !!")) << rig.display.Text();
  EXPECT_EQ(m.Status(), (std::vector<std::string>{kPowerOff, kModeOff, kLinkOff}));
  EXPECT_EQ(m.LinesNow(1), (Lines{false, false}));
}

}  // namespace
}  // namespace gx5t
