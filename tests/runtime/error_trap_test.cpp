/*
 * Drives the error trap with the program's real error table and checks what the operator sees and
 * how the failed action continues. An action runs under the trap and throws a numbered failure;
 * the table prints its messages, may ask for a key, a path or a file, and then the action is
 * repeated, passed over or abandoned for the menu. The table must be installed before a failure is
 * thrown, and whether the menu is ready decides if abandoning can throw. Answers are queued on the
 * simulated keyboard beforehand, because the recovery blocks on its questions.
 */
#include "runtime/error_trap.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/test_rig.h"
#include "program/error_table.h"

namespace gx5t {
namespace {

using Lines = std::vector<std::string>;

// The first two are told apart by the number of attempts, the third by the ReturnToMenu exception.
enum class Outcome { kRepeated, kWentOn, kReturnedToMenu };

struct Trapped {
  Outcome outcome;
  int attempts;
};

// Runs an action that fails once with `code` and then succeeds.
Trapped FailOnce(testing::Rig& rig, int code) {
  InstallErrorTable(rig.app);
  // Abandoning an operation throws ReturnToMenu when the menu is ready; without this the trap
  // would simply go on and the third outcome could not be seen.
  rig.app.rt.MenuReady = true;
  int attempts = 0;
  try {
    rig.app.rt.trap.Run([&] {
      if (++attempts == 1) throw Failure(code);
    });
  } catch (const ReturnToMenu&) {
    return {Outcome::kReturnedToMenu, attempts};
  }
  // Run came back without an exception, so a second attempt means the trap repeated the action,
  // and a single one means it passed over the failure.
  return {attempts == 2 ? Outcome::kRepeated : Outcome::kWentOn, attempts};
}

// Looks for the lines in the given order but allows others between them. Each search starts after
// the previous match, so a line expected twice has to be shown twice. An empty list always
// matches, so silence has to be checked separately.
bool Contains(const Lines& lines, const Lines& expected_in_order) {
  auto it = lines.begin();
  for (const std::string& want : expected_in_order) {
    it = std::find(it, lines.end(), want);
    if (it == lines.end()) return false;
    ++it;
  }
  return true;
}

TEST(ErrorTrap, EachCodeGetsItsMessageAndRecovery) {
  struct Case {
    int code;
    Lines printed;
    int bells;
    Outcome outcome;
    bool closes_channels;
  } cases[] = {
      {68, {"  I/O Error!! Err CODE =  68", "   Press any key !!"}, 0, Outcome::kReturnedToMenu, true},
      {5, {" Err CODE =  5", " It cancels this processing!!", "   Press any key !!"}, 0, Outcome::kRepeated, true},
      {57, {}, 0, Outcome::kWentOn, false},
      {52, {" Err CODE =  52", "  File not found."}, 2, Outcome::kWentOn, false},
      {70, {" Err CODE =  70", "  Disk write protected."}, 2, Outcome::kWentOn, false},
      {61, {" Err CODE =  61", "  No Memory !!"}, 2, Outcome::kWentOn, false},
      {7, {" Err CODE =  7"}, 0, Outcome::kWentOn, false},
      {9, {" Err CODE =  9", "  ??? Error.", "   Press any key !!"}, 0, Outcome::kWentOn, true},
      {11, {" Err CODE =  11", "  ??? Error.", "   Press any key !!"}, 0, Outcome::kWentOn, true},
      {55, {" Err CODE =  55", "  ??? Error.", "   Press any key !!"}, 0, Outcome::kWentOn, true},
      {99, {" Err CODE =  99", "  ??? Error.", "   Press any key !!"}, 0, Outcome::kWentOn, true},
  };
  for (const Case& c : cases) {
    testing::Rig rig;
    rig.app.Config.SetKeys();
    rig.WriteFile("OPEN.TXT", "x\r\n");
    // A file is left open on channel 2 so that the end of the case shows whether the recovery
    // closed it.
    rig.app.rt.file2.OpenForRead("C:\\OPEN.TXT");
    // Answers the "Press any key" prompt of the codes that have one; the others leave it unused.
    rig.keyboard.Type("k");
    Trapped t = FailOnce(rig, c.code);
    // Trailing blanks are trimmed in the screen rows.
    Lines shown = rig.Lines();
    EXPECT_TRUE(Contains(shown, c.printed)) << c.code << "\n" << rig.display.Text();
    // Code 57 prints nothing at a first attempt, and the search above would accept any screen for
    // an empty list.
    if (c.printed.empty()) {
      EXPECT_TRUE(shown.empty()) << c.code;
    }
    EXPECT_EQ(rig.display.bells(), c.bells) << c.code;
    EXPECT_EQ(t.outcome, c.outcome) << c.code;
    EXPECT_EQ(rig.app.rt.file2.IsOpen(), !c.closes_channels) << c.code;
  }
}

// The advice carried by the failure itself is printed between the code and the table's general
// text for that code, and does not replace it.
TEST(ErrorTrap, AFailureThatSaysWhatToDoShowsItUnderTheCode) {
  testing::Rig rig;
  InstallErrorTable(rig.app);
  rig.app.rt.MenuReady = true;
  int attempts = 0;
  rig.app.rt.trap.Run([&] {
    if (++attempts == 1) throw Failure(kPermissionDenied, "open /dev/ttyUSB0", "Join the dialout group.");
  });
  EXPECT_TRUE(Contains(rig.Lines(), {" Err CODE =  70", "  Join the dialout group.", "  Disk write protected."}));
}

TEST(ErrorTrap, ReceptionErrorsSpeakOnlyFromTheSecondAttemptAtAPage) {
  testing::Rig rig;
  // The same code is silent in the table test above, where no retry has been counted.
  rig.app.write.RetryCount = 2;
  EXPECT_EQ(FailOnce(rig, 57).outcome, Outcome::kWentOn);
  EXPECT_TRUE(Contains(rig.Lines(), {"  Communication Line Error!! Err CODE =  57"}));
}

TEST(ErrorTrap, PressAnyKeyIgnoresKeysTypedBeforeItsPrompt) {
  testing::Rig rig;
  rig.keyboard.At(0, "a");           // typed during the failing operation
  rig.keyboard.At(5, "b");           // the answer to the prompt
  rig.clock.AdvanceTo(1);
  FailOnce(rig, 68);
  // Had the key from time 0 been accepted, the clock would still stand near 1.
  EXPECT_NEAR(rig.clock.Now(), 5, 0.1);
}

// The open is called without a trap around it, yet the missing file is handled: OpenForRead goes
// through the trap itself. The recovery first asks for a path and then for a file name, joins
// "C:\WORK" and "OTHER.CFG", and has the channel open on that file when the call returns.
TEST(ErrorTrap, MissingFileAsksForAnotherAndOpensIt) {
  testing::Rig rig;
  rig.app.Config.SetKeys();
  InstallErrorTable(rig.app);
  rig.app.rt.MenuReady = true;
  rig.WriteFile("WORK/OTHER.CFG", "PC$=N;\r\n");
  rig.keyboard.TypeLine("C:\\WORK");    // the path dialogue
  rig.keyboard.TypeLine("OTHER.CFG");   // the file question
  // The name of the failing open and the configuration name are the same here, and so the answer
  // also becomes the new configuration name.
  rig.app.start.ConfigFileName = "C:\\GONE.CFG";
  rig.app.rt.file2.OpenForRead(rig.app.start.ConfigFileName);
  EXPECT_TRUE(Contains(rig.Lines(), {" Err CODE =  53", "  File not found.", "         EXAMPLE C:\\***\\***",
                                     "  Input PATH=C:\\WORK", "OTHER.CFG",
                                     "   Input FILE NAME [ * . * ]? OTHER.CFG"}))
      << rig.display.Text();
  EXPECT_EQ(rig.app.start.ConfigFileName, "C:\\WORK\\OTHER.CFG");  // in the directory the path dialogue went to
  EXPECT_EQ(rig.app.Config.ConfigValue(kRowPath), "C:\\WORK\\");
  ASSERT_TRUE(rig.app.rt.file2.IsOpen());
  EXPECT_EQ(rig.app.rt.file2.ReadLine(), "PC$=N;");
}

// Here the same failure comes from an action that was not opening channel 2. The questions are
// still asked, but the answer must neither replace the configuration name nor open the channel.
TEST(ErrorTrap, AMissingFileOutsideChannelTwoLeavesTheChannelAlone) {
  testing::Rig rig;
  rig.app.Config.SetKeys();
  rig.WriteFile("OTHER.CFG", "PC$=N;\r\n");
  rig.app.start.ConfigFileName = "C:\\BENCH.CFG";
  rig.keyboard.TypeLine("");
  rig.keyboard.TypeLine("OTHER.CFG");
  EXPECT_EQ(FailOnce(rig, 53).outcome, Outcome::kWentOn);  // a converter's input, say
  EXPECT_EQ(rig.app.start.ConfigFileName, "C:\\BENCH.CFG");
  EXPECT_FALSE(rig.app.rt.file2.IsOpen());
}

// These three codes list the .CFG files before asking for a name, and then run the action again.
// B.TXT is there to show that the list is filtered.
TEST(ErrorTrap, DriveNotReadyListsConfigurationsAndRepeatsWithTheAnswer) {
  for (int code : {64, 71, 72}) {
    testing::Rig rig;
    rig.app.Config.SetKeys();
    rig.WriteFile("A.CFG", "");
    rig.WriteFile("B.TXT", "");
    rig.keyboard.TypeLine("");
    rig.keyboard.TypeLine("A.CFG");
    EXPECT_EQ(FailOnce(rig, code).outcome, Outcome::kRepeated) << code;
    Lines shown = rig.Lines();
    EXPECT_TRUE(Contains(shown, {" Err CODE =  " + std::to_string(code), "  File not found.", "A.CFG",
                                 "   Input FILE NAME [ * . CFG ]? A.CFG"}))
        << rig.display.Text();
    EXPECT_EQ(std::count(shown.begin(), shown.end(), "B.TXT"), 0);
    EXPECT_EQ(rig.app.start.ConfigFileName, "");  // not the configuration's open: no new name for it
  }
}

TEST(ErrorTrap, MissingPathRunsThePathDialogueAndRepeats) {
  testing::Rig rig;
  rig.app.Config.SetKeys();
  // The path dialogue is the one question of this recovery, so a single answer is enough for the
  // repeat.
  rig.keyboard.TypeLine("C:\\");
  EXPECT_EQ(FailOnce(rig, 76).outcome, Outcome::kRepeated);
  EXPECT_TRUE(Contains(rig.Lines(), {" Err CODE =  76", "  No PATH !!", "  Input PATH=C:\\"}));
}

// Code 5 normally repeats its action, which would go on forever with a lasting fault. The trap
// counts the attempts, the first one included, and passes over the action at the limit.
TEST(ErrorTrap, ARepeatThatNeverSucceedsGivesUp) {
  testing::Rig rig;
  InstallErrorTable(rig.app);
  rig.app.rt.MenuReady = true;
  // Code 5 asks for a key before it repeats, so several are supplied.
  for (int i = 0; i < 10; ++i) rig.keyboard.Type("k");
  int attempts = 0;
  rig.app.rt.trap.Run([&] {
    ++attempts;
    throw Failure(5);
  });
  EXPECT_EQ(attempts, ErrorTrap::kMaxRepeats);
  EXPECT_TRUE(Contains(rig.Lines(), {"  The same failure again: this action is passed over."}));
}

// The file named in answer to the first failure is missing too, so the second failure arises while
// the first is being handled. It has to end the operation instead of starting another round of
// questions.
TEST(ErrorTrap, AFailureInsideTheRecoveryAbandonsTheOperation) {
  testing::Rig rig;
  rig.app.Config.SetKeys();
  InstallErrorTable(rig.app);
  rig.app.rt.MenuReady = true;
  rig.keyboard.TypeLine("");
  rig.keyboard.TypeLine("NOSUCH.CFG");  // the file named does not exist either
  EXPECT_THROW(rig.app.rt.file2.OpenForRead("C:\\GONE.CFG"), ReturnToMenu);
  EXPECT_TRUE(Contains(rig.Lines(), {"  The recovery failed; the operation is abandoned."}));
}

// Code 68 leads back to the menu once there is one. MenuReady is not set here, so there is nothing
// to return to, and Run has to come back normally after one attempt.
TEST(ErrorTrap, BeforeTheMenuExistsAnAbandonedStepGoesOn) {
  testing::Rig rig;
  InstallErrorTable(rig.app);
  rig.keyboard.Type("k");
  int attempts = 0;
  EXPECT_NO_THROW(rig.app.rt.trap.Run([&] {
    ++attempts;
    throw Failure(68);
  }));
  EXPECT_EQ(attempts, 1);
}

// A trap within a trap leaves the failure to the outermost one. If the inner Run handled it, the
// conversion would carry on after a failed step and inner_after would become 1. Code 7 passes over
// the failed action, which here is the whole outer one, so that runs once and is not repeated.
TEST(ErrorTrap, AWholeOperationFailsAsOneAction) {
  testing::Rig rig;
  InstallErrorTable(rig.app);
  rig.app.rt.MenuReady = true;
  int inner_after = 0, whole_runs = 0;
  rig.app.rt.trap.Run([&] {  // a whole conversion, say
    ++whole_runs;
    rig.app.rt.trap.Run([&] { throw Failure(7); });
    ++inner_after;  // not reached: the whole action failed
  });
  EXPECT_EQ(whole_runs, 1);
  EXPECT_EQ(inner_after, 0);
  EXPECT_TRUE(Contains(rig.Lines(), {" Err CODE =  7"}));
}

}  // namespace
}  // namespace gx5t
