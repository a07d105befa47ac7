/*
 * Runs the start menu and the question for a new file name against queued keys, then checks the
 * returned name and the screen rows. The keys must be queued before the call, which reads them as
 * it runs. Each case has its own rig, so files and screen text do not carry over.
 */
#include "program/start_menu.h"

#include <gtest/gtest.h>


#include "config/config_file.h"
#include "support/test_rig.h"
#include "program/error_table.h"

namespace gx5t {
namespace {

// The answer is queued ahead of the spare key, so "k" cannot become part of it. The error table
// goes in before the menu runs, because a number out of range is reported from inside it.
std::string Choose(testing::Rig& rig, const std::string& answer) {
  rig.keyboard.TypeLine(answer);
  rig.keyboard.Type("k");  // for the key press of a failure, if one comes
  InstallErrorTable(rig.app);
  return StartMenu(rig.app);
}

TEST(StartMenu, ListsTheConfigurationsAndRoundsTheChoiceHalfToEven) {
  // Halves go to the even neighbour: 1.5 and 2.5 both become 2, and 0.5 becomes 0, which names no
  // file. 4 and 40 lie past the three files and also give an empty name.
  struct Case {
    const char* answer;
    const char* chosen;
  } cases[] = {{"1", "A.CFG"}, {"1.5", "B.cfg"}, {"2.5", "B.cfg"}, {"0.5", ""}, {"3", "C.CFG"},
               {"4", ""},      {"40", ""},       {"", ""}};
  for (const Case& c : cases) {
    testing::Rig rig;
    rig.WriteFile("A.CFG", "");
    rig.WriteFile("B.cfg", "");
    rig.WriteFile("C.CFG", "");
    rig.WriteFile("NOTES.TXT", "");
    EXPECT_EQ(Choose(rig, c.answer), c.chosen) << c.answer;
    EXPECT_EQ(rig.display.Row(1), " GX5T.EXE Start Menu");
    EXPECT_EQ(rig.display.Row(2), "   1 : A.CFG");
    EXPECT_EQ(rig.display.Row(3), "   2 : B.cfg");
    EXPECT_EQ(rig.display.Row(4), "   3 : C.CFG");
    std::string question = " Select No ? " + std::string(c.answer);
    while (question.back() == ' ') question.pop_back();  // the screen row has no trailing blanks
    EXPECT_EQ(rig.display.Row(5), question);
  }
}

TEST(StartMenu, NumbersOutsideTheListFailAsARangeError) {
  // With one file the title, entry and question fill rows 1 to 3, so the error starts on row 4.
  for (const char* answer : {"-1", "41", "1000"}) {
    testing::Rig rig;
    rig.WriteFile("A.CFG", "");
    EXPECT_EQ(Choose(rig, answer), "") << answer;
    EXPECT_EQ(rig.display.Row(4), " Err CODE =  9") << answer;
    EXPECT_EQ(rig.display.Row(5), "  ??? Error.") << answer;
  }
}

// The leading zero makes name order equal number order, so the twentieth file is F20.CFG.
void WriteTwentyFiveConfigurations(testing::Rig& rig) {
  for (int i = 1; i <= 25; ++i) rig.WriteFile("F" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".CFG", "");
}

TEST(StartMenu, TakesOnlyTheFirstTwentyFiles) {
  testing::Rig rig;
  WriteTwentyFiveConfigurations(rig);
  EXPECT_EQ(Choose(rig, "20"), "F20.CFG");
  EXPECT_EQ(rig.display.Row(21), "  20 : F20.CFG");
  EXPECT_EQ(rig.display.Row(22), " Select No ? 20");
  testing::Rig again;
  WriteTwentyFiveConfigurations(again);
  EXPECT_EQ(Choose(again, "21"), "");
}

TEST(StartMenu, NoConfigurationShowsOnlyTheTitleAndTheQuestion) {
  testing::Rig rig;
  EXPECT_EQ(Choose(rig, "1"), "");
  EXPECT_EQ(rig.display.Row(2), " Select No ? 1");
}

TEST(NewConfigName, AlwaysEndsInCfg) {
  // "abc.txt" loses its three-letter extension, while "A.CF" is kept whole and gets ".CFG" after
  // it.
  struct Case {
    const char* typed;
    const char* name;
  } cases[] = {{"ABC", "ABC.CFG"}, {"abc.txt", "abc.CFG"}, {"A.CF", "A.CF.CFG"}, {"", ".CFG"}, {"ABCD", "ABCD.CFG"}};
  for (const Case& c : cases) {
    testing::Rig rig;
    rig.WriteFile("OLD.CFG", "");
    rig.keyboard.TypeLine(c.typed);
    std::string name;
    NewConfigName(rig.app.rt, name);
    EXPECT_EQ(name, c.name) << c.typed;
    EXPECT_EQ(rig.display.Row(1), "OLD.CFG");
    std::string question = " Type an New CFG file name.? " + std::string(c.typed);
    while (question.back() == ' ') question.pop_back();
    EXPECT_EQ(rig.display.Row(2), question);
  }
}

TEST(NewConfigName, AnEmptyNameToTheReaderAsksForOne) {
  testing::Rig rig;
  rig.app.Config.SetKeys();
  InstallErrorTable(rig.app);
  rig.WriteFile("NEW.CFG", "PC$=N;\r\n");
  rig.keyboard.TypeLine("new");
  // Empty on entry, so the reader asks; the typed name comes back through the same variable.
  std::string name;
  ReadConfig(rig.app.rt, rig.app.Config, name);
  EXPECT_EQ(name, "new.CFG");
  EXPECT_EQ(rig.app.Config.ConfigValue(kRowPc), "N");  // found without regard to case
}

}  // namespace
}  // namespace gx5t
