#include "program/config_change_menu.h"

#include <gtest/gtest.h>

#include "config/config_file.h"
#include "program/speed_menu.h"
#include "support/serial_fixtures.h"

namespace gx5t {
namespace {

using testing::Rig;
using testing::SetUpMachine;
using testing::Shown;
using testing::TrapLive;

// A program on the configuration change menu, machine type "I" on COM1.
struct ChangeMenu {
  explicit ChangeMenu(const std::string& launch_option = "") {
    SetUpMachine(rig, "I", "1");
    rig.app.start.LaunchOption = launch_option;
    rig.app.link.BaudPrefix = "96";
    rig.app.link.BaudDivisor = 12;
    rig.app.start.ConfigFileName = "C:\\TEST.CFG";
    rig.app.Config.SetConfigValue(kRowPc, "I");
    rig.app.Config.SetConfigValue(kRowComSpeed, " 9600 bps");
  }
  // Runs the menu on the scripted keys until the script ends.
  void Run() {
    rig.RunPart([&] { ConfigChangeMenu(rig.app); });
  }
  std::string Value(int row) const { return rig.app.Config.ConfigValue(row); }
  Rig rig;
};

// A line as the screen keeps it: without trailing blanks.
std::string OnScreen(std::string line) {
  line.erase(line.find_last_not_of(' ') + 1);
  return line;
}

// True when `expected` appears in the transcript as consecutive lines.
bool ShownInOrder(const Rig& rig, std::vector<std::string> expected) {
  for (std::string& line : expected) line = OnScreen(line);
  auto lines = rig.Lines();
  return std::search(lines.begin(), lines.end(), expected.begin(), expected.end()) != lines.end();
}

TEST(ConfigChangeMenu, OffersTheFlashIdOnlyWithItsOption) {
  struct Case {
    const char* option;
    const char* third_line;
  } cases[] = {{"", " R:Return"}, {"-K", " R:Return"}, {"-KZX", " 5:Flash ID SET, R:Return"}};
  for (const Case& c : cases) {
    ChangeMenu m(c.option);
    m.rig.keyboard.Type("5");  // does nothing without the option
    m.Run();
    EXPECT_EQ(m.rig.display.Row(1), "") << c.option;
    EXPECT_EQ(m.rig.display.Row(2), " 1:COM SET, 2:Application Program File SET, 3:Individual Data File SET");
    EXPECT_EQ(m.rig.display.Row(3), " 4:End Address SET");
    EXPECT_EQ(m.rig.display.Row(4), c.third_line);
    EXPECT_EQ(Shown(m.rig, " Present ID :"), std::string(c.option) == "-KZX") << c.option;
  }
}

TEST(ConfigChangeMenu, LeavesOnROrLowerCaseR) {
  for (const char* key : {"R", "r"}) {
    ChangeMenu m;
    m.rig.keyboard.Type("x");  // any other key only redraws
    m.rig.keyboard.Type(key);
    ConfigChangeMenu(m.rig.app);  // returns
    EXPECT_TRUE(m.rig.keyboard.Spent());
  }
}

TEST(ConfigChangeMenu, FileNamesAreStoredAsTyped) {
  ChangeMenu m;
  m.rig.keyboard.Type("2");
  m.rig.keyboard.TypeLine(" my app.sfl ");
  m.rig.keyboard.Type("3");
  m.rig.keyboard.TypeLine("c:\\data\\unit 7.sfl");
  m.Run();
  EXPECT_EQ(m.Value(kRowAppPrg), " my app.sfl ");
  EXPECT_EQ(m.Value(kRowIndividualDataFile), "c:\\data\\unit 7.sfl");
  EXPECT_TRUE(Shown(m.rig, " Please input Application Program File name ?  my app.sfl"));
  EXPECT_TRUE(Shown(m.rig, " Please input Individual Data File name ? c:\\data\\unit 7.sfl"));
}

// The last address is asked for again until it is one (empty, blanks
// inside, letters and addresses past page FFFE would move the stop marker
// to another page); the start page is stored as typed.
TEST(ConfigChangeMenu, AddressDialogueAsksUntilALastAddressAndSetsTheStopMarker) {
  struct Case {
    std::vector<std::string> addresses;  // the answers typed, the last one taken
    const char* page;
    const char* stored_address;
    const char* stored_page;
    const char* marker;
  } cases[] = {
      {{"1ffff"}, "3c0", "1FFFF", "3C0", "+0400"},
      {{"", "1fff"}, "", "1FFF", "", "+0040"},
      {{"zz", "3ffg", "1f fff", "7fff80", "2000000", "7fff7f"}, " 1f0 ", "7FFF7F", "1F0", "+FFFF"},
      {{"  ff7f  "}, "zz", "FF7F", "ZZ", "+01FF"},
      {{"000000001ffff"}, "40", "000000001FFFF", "40", "+0400"},
      {{"0"}, "40", "0", "40", "+0001"},
  };
  for (const Case& c : cases) {
    ChangeMenu m;
    m.rig.keyboard.Type("4");
    for (const std::string& a : c.addresses) m.rig.keyboard.TypeLine(a);
    m.rig.keyboard.TypeLine(c.page);
    m.Run();
    EXPECT_EQ(m.Value(kRowFlashWritingLastAddress), c.stored_address) << c.stored_address;
    EXPECT_EQ(m.Value(kRowIndividualDataStartPage), c.stored_page) << c.stored_address;
    EXPECT_EQ(m.rig.app.SflStopMarker, c.marker) << c.stored_address;
    int asked_again = 0;
    for (const std::string& line : m.rig.Lines()) asked_again += line == " The last address is hexadecimal, 0 to 7FFF7F.";
    EXPECT_EQ(asked_again, static_cast<int>(c.addresses.size()) - 1) << c.stored_address;
    EXPECT_TRUE(ShownInOrder(m.rig, {" Please input Flash writing last address (hex) ? " + c.addresses.back(),
                                     std::string(" Please input Individual Data Start PAGE (hex) ? ") + c.page}))
        << m.rig.display.Text();
  }
}

TEST(SpeedMenu, ShowsTheChoiceAndTheTableThenStoresTheComputedSpeed) {
  Rig rig;
  SetUpMachine(rig, "I", "1");
  rig.app.link.BaudPrefix = "96";
  rig.app.rt.TextColour = 15;
  rig.app.rt.console.SetColour(7);
  rig.keyboard.Type("2");
  rig.keyboard.TypeLine("12");
  std::string speed_text;
  SpeedMenu(rig.app, speed_text);
  std::vector<std::string> expected = {
      "Do you want to change the COM PORT from COM1 to COM4 ?",
      "Press 1 to 4 key to select the COM PORT. [Default:COM1]",
      "COM_PORT set",
      "Do you want to select speed ?",
      "",
      " The extension baud rate menu.",
  };
  for (const char* line : kBaudRateTable) expected.push_back(line);
  expected.push_back("? 12");
  expected.push_back(" 9600 bps");
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(rig.display.Row(static_cast<int>(i) + 1), expected[i]) << "row " << i + 1;
  EXPECT_EQ(rig.display.Row(static_cast<int>(expected.size()) + 1), "");
  EXPECT_EQ(rig.display.ColourAt(6, 2), 15);  // the menu is in the machine's colour
  EXPECT_EQ(speed_text, " 9600 bps");
  EXPECT_EQ(rig.app.Config.ConfigValue(kRowComSpeed), " 9600 bps");
  EXPECT_EQ(rig.app.Config.ConfigValue(kRowComPort), "2");
  EXPECT_EQ(rig.app.Config.ConfigValue(kRowBo), "96");
  EXPECT_EQ(rig.app.link.SelectedPort, "2");
  EXPECT_EQ(rig.app.link.ComBase, 0x2F8);
  EXPECT_EQ(rig.app.link.BaudDivisor, 12);
}

// Only a whole divisor 1 to 255 is taken; anything else is asked for
// again, so the divisor and the speed text always change together (0 and
// an empty entry would run the link at 2 bit/s behind the old text, 256
// at the same after " 450 bps", 2.5 at 57600 behind " 46080 bps").
TEST(SpeedMenu, TakesOnlyAWholeDivisorFrom1To255AndComputesTheSpeedShown) {
  struct Case {
    std::vector<std::string> entries;
    const char* text;
    double divisor;
  } cases[] = {
      {{"1"}, " 115200 bps", 1},
      {{"11"}, " 10472 bps", 11},  // the table says 10473
      {{"7"}, " 16457 bps", 7},
      {{"255"}, " 451 bps", 255},
      {{"12.0"}, " 9600 bps", 12},
      {{"0", "", "256", "300", "2.5", "-12", "1e9", "6"}, " 19200 bps", 6},
      {{"abc", "12"}, " 9600 bps", 12},
  };
  for (const Case& c : cases) {
    Rig rig;
    SetUpMachine(rig, "I", "1");
    rig.app.link.BaudDivisor = 12;
    rig.app.Config.SetConfigValue(kRowComSpeed, " 9600 bps");
    rig.keyboard.Type("1");
    for (const std::string& e : c.entries) rig.keyboard.TypeLine(e);
    std::string speed_text;
    SpeedMenu(rig.app, speed_text);
    EXPECT_EQ(rig.Lines().back(), c.text) << c.divisor;
    EXPECT_EQ(rig.app.Config.ConfigValue(kRowComSpeed), c.text);
    EXPECT_EQ(rig.app.link.BaudDivisor, c.divisor);
    EXPECT_TRUE(rig.keyboard.Spent());
    int asked_again = 0;
    for (const std::string& line : rig.Lines())
      asked_again += line == " The divisor is a whole number from 1 to 255." || line == "Redo from start";
    EXPECT_EQ(asked_again, static_cast<int>(c.entries.size()) - 1) << c.divisor;
  }
}

// Every divisor of the table, through the speed text, the configuration
// file (whose reader upper-cases the unit) and the next start-up's
// derivation, comes back as itself.
TEST(SpeedMenu, TheTwentyDivisorsOfTheTableRoundTrip) {
  for (int d : {192, 96, 64, 48, 36, 32, 24, 16, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}) {
    Rig rig;
    SetUpMachine(rig, "I", "1");
    rig.keyboard.Type("1");
    rig.keyboard.TypeLine(std::to_string(d));
    std::string speed_text;
    SpeedMenu(rig.app, speed_text);
    EXPECT_EQ(speed_text, " " + std::to_string(115200 / d) + " bps") << d;
    WriteConfig(rig.app.rt, rig.app.Config, "C:\\T.CFG");

    Rig next;
    next.WriteFile("T.CFG", rig.ReadFile("T.CFG"));
    next.app.Config.SetKeys();
    std::string name = "C:\\T.CFG";
    ReadConfig(next.app.rt, next.app.Config, name);
    ComSpeedDivisor(next.app.rt, next.app.Config, next.app.link.BaudDivisor);
    EXPECT_EQ(next.app.link.BaudDivisor, d) << speed_text;
  }
}

std::string Plain(const std::string& stored) { return ScrambleId(stored); }

TEST(IdDialogue, PadsOrCutsToSixteenAndStoresEachCharacterScrambled) {
  struct Case {
    const char* typed;
    const char* plain;
  } cases[] = {
      {"ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOP"},
      {"abc", "abc             "},
      {"", "                "},
      {"0123456789abcdef", "0123456789abcdef"},
  };
  for (const Case& c : cases) {
    ChangeMenu m("-KZX");
    m.rig.app.Config.SetConfigValue(kRowId, ScrambleId("OLD ID 12345678 "));
    m.rig.keyboard.Type("5");
    m.rig.keyboard.TypeLine(c.typed);
    m.Run();
    const std::string stored = m.Value(kRowId);
    ASSERT_EQ(stored.size(), 16u) << c.typed;
    for (std::size_t i = 0; i < 16; ++i)
      EXPECT_EQ(static_cast<std::uint8_t>(stored[i]), static_cast<std::uint8_t>(c.plain[i]) ^ kIdScrambleMask);
    EXPECT_TRUE(ShownInOrder(m.rig, {" Present ID : OLD ID 12345678 ",
                                     std::string(" Please, type new ID within 16 character.? ") + c.typed,
                                     "New ID = " + std::string(c.plain)}))
        << m.rig.display.Text();
  }
}

TEST(IdDialogue, AnEmptyStoredIdShowsBlanks) {
  ChangeMenu m("-KZX");
  m.rig.keyboard.Type("5");
  m.rig.keyboard.TypeLine("X");
  m.Run();
  EXPECT_TRUE(Shown(m.rig, " Present ID :"));
  EXPECT_EQ(Plain(m.Value(kRowId)), "X               ");
}

// An ID of printable ASCII alone is stored: its scrambled form holds no
// line end and no letter a to z, so every character comes back through the
// configuration file and its reader (which upper-cases a to z) as typed.
TEST(IdDialogue, EveryPrintableAsciiCharacterReadsBackThroughTheConfigurationReader) {
  std::string all;
  for (int c = 0x20; c <= 0x7E; ++c) all += static_cast<char>(c);
  for (std::size_t at = 0; at < all.size(); at += 16) {
    std::string typed = all.substr(at, 16);
    if (typed.back() == ' ') typed.back() = '.';  // the screen keeps no trailing blank
    ChangeMenu m("-KZX");
    m.rig.keyboard.Type("5");
    m.rig.keyboard.TypeLine(typed);
    m.Run();
    WriteConfig(m.rig.app.rt, m.rig.app.Config, "C:\\ID.CFG");

    ChangeMenu next("-KZX");
    next.rig.WriteFile("ID.CFG", m.rig.ReadFile("ID.CFG"));
    std::string name = "C:\\ID.CFG";
    ReadConfig(next.rig.app.rt, next.rig.app.Config, name);
    typed.resize(16, ' ');
    EXPECT_EQ(Plain(next.rig.app.Config.ConfigValue(kRowId)), typed);
  }
}

// Any other character (the bytes of UTF-8) is asked for again: scrambled,
// one became a line end that split the file, others letters the reader
// upper-cased into other characters.
TEST(IdDialogue, AsksAgainForAnIdWithCharactersOtherThanPrintableAscii) {
  for (const char* typed : {"\xE3\x81\x82", "A\xC3\x8A" "B", "ID\xA0" "1", "\xFF"}) {
    ChangeMenu m("-KZX");
    m.rig.keyboard.Type("5");
    m.rig.keyboard.TypeLine(typed);
    m.rig.keyboard.TypeLine("AB-1");
    m.Run();
    EXPECT_EQ(Plain(m.Value(kRowId)), "AB-1            ") << typed;
    EXPECT_TRUE(ShownInOrder(m.rig, {" The ID takes printable ASCII characters only.",
                                     " Please, type new ID within 16 character.? AB-1", "New ID = AB-1"}))
        << m.rig.display.Text();
    WriteConfig(m.rig.app.rt, m.rig.app.Config, "C:\\ID.CFG");
    const std::string file = m.rig.ReadFile("ID.CFG");
    EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 12) << typed;
  }
}

}  // namespace
}  // namespace gx5t
