#include "program/error_table.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/test_rig.h"

namespace gx5t {
namespace {

bool Shows(const std::vector<std::string>& lines, const std::string& text) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

enum class Outcome { kRepeated, kWentOn, kEnded };

struct Answered {
  Outcome outcome;
  bool asked;  // the operator was asked something (a key, a path, a name)
  std::vector<std::string> lines;
};

// Runs an action that fails once with `code` and then succeeds, under the
// operator's or a script's answers, with `typed` on the keyboard.
Answered FailOnce(bool unattended, int code, bool menu_ready, const std::vector<std::string>& typed) {
  testing::Rig rig;
  rig.app.Config.SetKeys();
  rig.WriteFile("A.CFG", "");
  rig.app.rt.Unattended = unattended;
  rig.app.rt.MenuReady = menu_ready;
  if (unattended)
    InstallUnattendedAnswers(rig.app);
  else
    InstallErrorTable(rig.app);
  for (const std::string& line : typed) rig.keyboard.TypeLine(line);
  Answered answered{Outcome::kWentOn, false, {}};
  int attempts = 0;
  try {
    rig.app.rt.trap.Run([&] {
      if (++attempts == 1) throw Failure(code);
    });
    if (attempts == 2) answered.outcome = Outcome::kRepeated;
  } catch (const ReturnToMenu&) {
    answered.outcome = Outcome::kEnded;
  } catch (const ScriptSpent&) {
    answered.asked = true;
  }
  answered.lines = rig.Lines();
  answered.asked = answered.asked || Shows(answered.lines, "Input") || Shows(answered.lines, "Press any key");
  return answered;
}

TEST(ErrorTable, EachCodeIsAnsweredForTheOperatorAndForAScript) {
  struct Case {
    int code;
    Outcome menu;      // an operator at the keyboard, the menu drawn
    bool menu_asks;
    Outcome script;    // a run from a script: it never asks, and never repeats
  } cases[] = {
      {kDeviceUnavailable, Outcome::kEnded, true, Outcome::kEnded},
      {kIllegalArgument, Outcome::kRepeated, true, Outcome::kEnded},
      {kDeviceIoError, Outcome::kWentOn, false, Outcome::kWentOn},
      {kBadChannel, Outcome::kWentOn, false, Outcome::kWentOn},
      {kFileNotFound, Outcome::kWentOn, true, Outcome::kEnded},
      {kBadFileName, Outcome::kRepeated, true, Outcome::kEnded},
      {kDiskNotReady, Outcome::kRepeated, true, Outcome::kEnded},
      {kDiskMediaError, Outcome::kRepeated, true, Outcome::kEnded},
      {kPermissionDenied, Outcome::kWentOn, false, Outcome::kWentOn},
      {kDiskFull, Outcome::kWentOn, false, Outcome::kWentOn},
      {kOutOfMemory, Outcome::kWentOn, false, Outcome::kWentOn},
      {kPathNotFound, Outcome::kRepeated, true, Outcome::kEnded},
      {kDivisionByZero, Outcome::kWentOn, true, Outcome::kWentOn},
      {kFileAccessError, Outcome::kWentOn, true, Outcome::kWentOn},
  };
  for (const Case& c : cases) {
    const std::string code = " Err CODE =  " + std::to_string(c.code);
    // The operator's answers: a path, a name, and a key for whatever asks.
    const Answered menu = FailOnce(false, c.code, true, {"", "A.CFG", "k"});
    EXPECT_EQ(menu.outcome, c.menu) << c.code;
    EXPECT_EQ(menu.asked, c.menu_asks) << c.code;
    for (bool menu_ready : {true, false}) {
      const Answered script = FailOnce(true, c.code, menu_ready, {});
      EXPECT_EQ(script.outcome, c.script) << c.code << " menu ready " << menu_ready;
      EXPECT_FALSE(script.asked) << c.code;
      // The same report as the operator's, up to where the operator is asked.
      EXPECT_EQ(Shows(script.lines, code), c.code != kDeviceIoError) << c.code;
      for (const std::string& line : script.lines) EXPECT_TRUE(Shows(menu.lines, line)) << c.code << ": " << line;
    }
  }
}

// The name the operator types in the file question becomes the
// configuration's name only when channel 2 was opening the configuration
// (its reading, a save), and then as an absolute name in the directory the
// path dialogue left; an image's open, or a failure elsewhere, leaves it
// alone.
TEST(ErrorTable, OnlyTheConfigurationsOwnOpenTakesTheTypedNameAsItsName) {
  enum class Failing { kConfigRead, kConfigSave, kImageRead, kElsewhere };
  struct Case {
    const char* what;
    int code;
    Failing failing;
    const char* typed;
    const char* config_name_after;
    const char* open_after;  // the file channel 2 holds after the recovery; "" for none
  } cases[] = {
      {"a missing configuration", kFileNotFound, Failing::kConfigRead, "OTHER.CFG", "C:\\WORK\\OTHER.CFG",
       "C:\\WORK\\OTHER.CFG"},
      {"a missing image", kFileNotFound, Failing::kImageRead, "APP.SFL", "C:\\BENCH.CFG", "APP.SFL"},
      {"a missing converter's input", kFileNotFound, Failing::kElsewhere, "APP.SFL", "C:\\BENCH.CFG", ""},
      {"a configuration's bad name", kBadFileName, Failing::kConfigRead, "OTHER.CFG", "C:\\WORK\\OTHER.CFG",
       "C:\\WORK\\OTHER.CFG"},
      {"a configuration on a drive not ready", kDiskNotReady, Failing::kConfigRead, "OTHER.CFG",
       "C:\\WORK\\OTHER.CFG", "C:\\WORK\\OTHER.CFG"},
      {"a save on a disk with a media error", kDiskMediaError, Failing::kConfigSave, "NEW.CFG", "C:\\WORK\\NEW.CFG",
       "C:\\WORK\\NEW.CFG"},
      {"an image's bad name", kBadFileName, Failing::kImageRead, "OTHER.CFG", "C:\\BENCH.CFG", "APP.SFL"},
      {"a bad serial open string", kBadFileName, Failing::kElsewhere, "OTHER.CFG", "C:\\BENCH.CFG", ""},
  };
  for (const Case& c : cases) {
    testing::Rig rig;
    rig.app.Config.SetKeys();
    InstallErrorTable(rig.app);
    rig.app.rt.MenuReady = true;
    rig.WriteFile("WORK/OTHER.CFG", "PC$=N;\r\n");
    rig.WriteFile("WORK/APP.SFL", "");
    rig.app.start.ConfigFileName = "C:\\BENCH.CFG";
    // The first open of each fails with the case's code; the repeat of the
    // fixed name (an image's, a save's) succeeds.
    const std::string first = c.failing == Failing::kImageRead ? "C:\\GONE.SFL" : "C:\\BENCH.CFG";
    rig.files.FailOpen(first, c.code);
    rig.keyboard.TypeLine("C:\\WORK");  // the path dialogue
    rig.keyboard.TypeLine(c.typed);      // the file question
    FileChannel& file2 = rig.app.rt.file2;
    std::string image = first;
    switch (c.failing) {
      case Failing::kConfigRead:
        file2.OpenForRead(rig.app.start.ConfigFileName);
        break;
      case Failing::kConfigSave:
        file2.OpenForWrite(rig.app.start.ConfigFileName);
        break;
      case Failing::kImageRead:
        file2.OpenForRead([&] {
          const std::string name = image;
          image = "APP.SFL";  // found once the path dialogue has gone to C:\WORK
          return name;
        });
        break;
      case Failing::kElsewhere: {
        int attempts = 0;
        rig.app.rt.trap.Run([&] {
          if (++attempts == 1) throw Failure(c.code);
        });
        break;
      }
    }
    const std::vector<std::string> shown = rig.Lines();
    EXPECT_TRUE(Shows(shown, "   Input FILE NAME [ * . ")) << c.what << "\n" << rig.display.Text();
    EXPECT_EQ(rig.app.start.ConfigFileName, c.config_name_after) << c.what;
    EXPECT_EQ(file2.IsOpen() ? file2.Name() : "", c.open_after) << c.what;
  }
}

TEST(ErrorTable, BeforeTheMenuExistsTheOperatorGoesOnWhereAScriptEnds) {
  const Answered menu = FailOnce(false, kDeviceUnavailable, false, {"k"});
  EXPECT_EQ(menu.outcome, Outcome::kWentOn);
  const Answered script = FailOnce(true, kDeviceUnavailable, false, {});
  EXPECT_EQ(script.outcome, Outcome::kEnded);
}

}  // namespace
}  // namespace gx5t
