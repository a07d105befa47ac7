/*
 * Runs the text console against a simulated screen, keyboard and clock. Output tests print through
 * the console and read back display rows, which are counted from 1 and have their trailing blanks
 * trimmed. Input tests queue keystrokes, some at set times, and then call the blocking question,
 * so the simulated clock decides what was typed before a prompt and what after it. The later tests
 * deal with bursts of keys: a line is taken whole or refused, never shortened.
 */
#include "runtime/console.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "runtime/events.h"
#include "support/test_rig.h"

namespace gx5t {
namespace {

// A number that is not negative starts with a blank where the minus sign would stand, and every
// number ends with one. The zero before the decimal point is dropped, and seven significant digits
// are kept: 12345678 needs eight, so it turns into 1.234568E+07.
TEST(PlainNumber, MatchesTheConsoleForm) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {12, " 12 "},         {-3, "-3 "},           {0, " 0 "},          {1000.5, " 1000.5 "},
      {8388.608, " 8388.608 "}, {0.5, " .5 "},     {-0.25, "-.25 "},    {1.0 / 3, " .3333333 "},
      {12345678, " 1.234568E+07 "},
  };
  for (const Case& c : cases) EXPECT_EQ(PlainNumber(c.value), c.text) << c.value;
}

TEST(NumberEntry, AcceptsNumbersAndRefusesText) {
  // Starts at -1 so that the 0 for an empty entry is seen to be written by the call.
  double v = -1;
  EXPECT_TRUE(ParseNumberEntry("", &v));
  EXPECT_EQ(v, 0);
  EXPECT_TRUE(ParseNumberEntry(" 2.5 ", &v));
  EXPECT_EQ(v, 2.5);
  EXPECT_TRUE(ParseNumberEntry("-7", &v));
  EXPECT_EQ(v, -7);
  // The C library's strtod would take inf, nan and 0x10 as numbers, so the entry needs stricter
  // rules than that.
  for (const char* bad : {"abc", "12x", "1,5", "inf", "nan", "0x10", "."}) EXPECT_FALSE(ParseNumberEntry(bad, &v)) << bad;
}

class ConsoleTest : public ::testing::Test {
 protected:
  testing::Rig rig;
  // Refers into the rig, so it has to be declared after it: members are initialized in the order
  // of declaration.
  Console& con = rig.app.rt.console;
};

TEST_F(ConsoleTest, OutputScrollsInsideItsRegionAndLeavesTheRestStanding) {
  con.ViewPrint(1, 25);
  con.PrintLine("menu row 1");
  con.ViewPrint(13, 25);
  for (int i = 1; i <= 14; ++i) con.PrintLine("line " + std::to_string(i));
  EXPECT_EQ(rig.display.Row(1), "menu row 1");
  // A line ended on the last row scrolls the region at once, so the
  // cursor waits on an empty bottom row.
  EXPECT_EQ(rig.display.Row(13), "line 3");
  EXPECT_EQ(rig.display.Row(24), "line 14");
  EXPECT_EQ(rig.display.Row(25), "");
  con.Cls();
  EXPECT_EQ(rig.display.Row(1), "menu row 1");
  EXPECT_EQ(rig.display.Row(13), "");
  EXPECT_EQ(con.CursorRow(), 13);
}

// After exactly 80 characters the row is full, and the line end that follows must not cost a
// second row. With 85 characters the last five go to the next row.
TEST_F(ConsoleTest, AFullRowDoesNotAddAnEmptyOne) {
  con.PrintLine(std::string(80, 'x'));
  con.PrintLine("next");
  EXPECT_EQ(rig.display.Row(1), std::string(80, 'x'));
  EXPECT_EQ(rig.display.Row(2), "next");
  con.PrintLine(std::string(85, 'y'));
  EXPECT_EQ(rig.display.Row(3), std::string(80, 'y'));
  EXPECT_EQ(rig.display.Row(4), "yyyyy");
}

TEST_F(ConsoleTest, PrintZonesAreFourteenColumnsWide) {
  con.Print("abc");
  con.NextZone();
  con.Print("x");
  con.NextZone();
  con.Print("y");
  // Zones begin at columns 1, 15 and 29, so "abc" is followed by 11 blanks and "x" by 13.
  EXPECT_EQ(rig.display.Row(1), "abc           x             y");
}

TEST_F(ConsoleTest, NamesInZonesFillFiveZonesARowAndEndTheirLastLine) {
  con.PrintInZones({"A.CFG", "B.CFG", "C.CFG", "D.CFG", "E.CFG", "F.CFG"});
  con.Print("next");
  EXPECT_EQ(rig.display.Row(1), "A.CFG         B.CFG         C.CFG         D.CFG         E.CFG");
  EXPECT_EQ(rig.display.Row(2), "F.CFG");
  EXPECT_EQ(rig.display.Row(3), "next");
}

TEST_F(ConsoleTest, NumberQuestionRefusesTextAndReadsEmptyAsZero) {
  rig.keyboard.TypeLine("ten");
  // The second character is the letter O, not a zero, so this entry is refused like the first.
  rig.keyboard.TypeLine("1O");
  rig.keyboard.TypeLine("12");
  EXPECT_EQ(con.InputNumber(" Select No "), 12);
  EXPECT_EQ(rig.display.Row(1), " Select No ? ten");
  EXPECT_EQ(rig.display.Row(2), "Redo from start");
  EXPECT_EQ(rig.display.Row(4), "Redo from start");
  EXPECT_EQ(rig.display.Row(5), " Select No ? 12");
  rig.keyboard.TypeLine("");
  // A bare return cannot be told apart from a typed 0.
  EXPECT_EQ(con.InputNumber("n"), 0);
}

TEST_F(ConsoleTest, LineInputEditsWithBackspaceAndTakesNoQuestionMarkWhenAsked) {
  rig.keyboard.Type("C");
  rig.keyboard.Type(":");
  rig.keyboard.Type("X");
  rig.keyboard.Type(keys::kBackspace);
  rig.keyboard.TypeLine("\\WORK");
  EXPECT_EQ(con.InputLine("  Input PATH=", false), "C:\\WORK");
  EXPECT_EQ(rig.display.Row(1), "  Input PATH=C:\\WORK");
}

// An extended key comes as two characters, of which the menu looks at the second. Insert therefore
// gives the same answer as a typed R, and F1 gives a semicolon.
TEST_F(ConsoleTest, MenuKeyTakesTheSecondCharacterOfExtendedKeysAndUpperCases) {
  rig.keyboard.Type("r");
  EXPECT_EQ(ReadMenuKey(rig.app.rt), "R");
  rig.keyboard.Type(keys::Extended('R'));  // Insert
  EXPECT_EQ(ReadMenuKey(rig.app.rt), "R");
  rig.keyboard.Type(keys::F(1));
  EXPECT_EQ(ReadMenuKey(rig.app.rt), ";");
}

TEST_F(ConsoleTest, MenuKeyDropsKeysTypedBeforeItAsks) {
  rig.keyboard.At(0, "1");
  rig.keyboard.At(0, "2");
  // Both early keys are waiting in the buffer by now. The menu has to throw them away and wait for
  // the key that comes at 1.0.
  rig.clock.AdvanceTo(0.5);
  rig.keyboard.At(1.0, "3");
  EXPECT_EQ(ReadMenuKey(rig.app.rt), "3");
}

// Keystrokes that arrive all at once, as a paste or a burst over a laggy
// link delivers them.
void Paste(testing::Rig& rig, double t, const std::string& text) {
  // Every character is a keystroke of its own with the same arrival time, so none of the text can
  // be read before the rest has arrived.
  for (char c : text) rig.keyboard.At(t, std::string(1, c));
}

TEST_F(ConsoleTest, APastedLineIsTakenWholeAndInOrder) {
  const std::string kLong(3000, 'L');
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"a 22-character HEX name", "FIRMWARE_BENCH_V12.HEX"},
      {"a 30-character path", "C:\\WORK\\BENCH\\IMAGES\\2026\\REV4"},
      {"a line of 3000 keys", kLong},
  };
  for (const Case& c : cases) {
    // A fresh rig for each case hides the fixture's, so that no keys, screen text or bell count
    // carry over.
    testing::Rig rig;
    Paste(rig, 0.2, c.text + "\r");
    EXPECT_EQ(rig.app.rt.console.InputLine("   Input FILE NAME [ * . * ]"), c.text) << c.what;
    EXPECT_EQ(rig.display.bells(), 0) << c.what;
  }
  // Two answers pasted together answer two questions, in order.
  Paste(rig, 0.2, "SFL\r12\r");
  // The first question must stop at its return and leave the rest in the buffer for the second.
  EXPECT_EQ(con.InputLine("  Input PATH=", false), "SFL");
  EXPECT_EQ(con.InputNumber(" Select No "), 12);
}

// Once keys have been dropped, the rest could look like a complete but wrong file name. The whole
// entry is refused with a bell and a message, and the same question then takes the line typed
// later.
TEST_F(ConsoleTest, AnOverflowRingsTheBellAndNeverGivesACutLine) {
  // More than the buffer holds arrives before the line reader takes any.
  Paste(rig, 0.2, std::string(Events::kKeyboardBufferSize + 100, 'A') + "\r");
  rig.keyboard.TypeLine("APP.SFL", 0.5);  // typed again, after the refusal
  EXPECT_EQ(con.InputLine("   Input FILE NAME [ * . * ]"), "APP.SFL");
  EXPECT_GE(rig.display.bells(), 1);
  auto lines = rig.Lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "  Keys were lost: the line is not taken. Type it again."),
            lines.end());
}

TEST_F(ConsoleTest, PressAnyKeyAndDiscardKeysEmptyTheWholeBuffer) {
  Paste(rig, 0.2, std::string(1000, 'x'));
  rig.keyboard.At(1.0, "k");
  // The time lies between the paste at 0.2 and the single key at 1.0, so the prompt appears with a
  // full buffer.
  rig.clock.AdvanceTo(0.5);
  PressAnyKey(rig.app.rt);  // the pasted keys do not answer it
  EXPECT_NEAR(rig.clock.Now(), 1.0, 0.1);
  // An empty keystroke means the buffer has nothing left: the key that answered the prompt was
  // consumed as well.
  EXPECT_EQ(rig.app.rt.events.TakeKeystroke(), "");

  Paste(rig, 1.5, std::string(1000, 'y'));
  rig.clock.AdvanceTo(2.0);
  DiscardKeys(rig.app.rt);
  EXPECT_EQ(rig.app.rt.events.TakeKeystroke(), "");
}

}  // namespace
}  // namespace gx5t
