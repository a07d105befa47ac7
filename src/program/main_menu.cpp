/*
 * Draws the main menu and ties F1 to F7 to the operations behind it. InstallKeyHandlers registers
 * the handlers, UnmaskFunctionKeys decides which of them are live, and the masking keeps one
 * operation from being started inside another. A handler masks the keys, runs its operation, then
 * unmasks the keys and redraws the menu; RunOperation repeats those last two steps when
 * ReturnToMenu cuts the operation short. The handlers hold App by reference, so it must outlive
 * them.
 */
#include "program/main_menu.h"

#include <functional>

#include "config/config_file.h"
#include "program/config_change_menu.h"
#include "program/path_change.h"
#include "program/file_utility_menu.h"
#include "protocol/write_sequence.h"
#include "serial/com_port.h"
#include "serial/line_control.h"
#include "program/app.h"
#include "program/com_test_menu.h"

namespace gx5t {

namespace {

constexpr const char* kBanner = " ******** Flash Rom Writing Soft  GX5T Ver1.33  February 21th, 2001 ******* ";
constexpr const char* kNotice = "Bench edition for Linux terminals and serial ttys";

std::string NoticeBanner() {
  std::string notice = kNotice;
  // Pads the notice to 57 characters, the room left between the 10 leading and 9 trailing
  // characters of the frame, so that it lines up with the 76 characters of kBanner. A longer
  // notice would be cut.
  notice.resize(76 - 10 - 9, ' ');
  return " ******** " + notice + " ******* ";
}

// The frame of every key handler: a failure that abandons the operation
// lands here, and the menu comes back with the keys live.
void RunOperation(App& app, const std::function<void()>& operation) {
  try {
    operation();
  } catch (const ReturnToMenu&) {
    UnmaskFunctionKeys(app);
    DrawMainMenu(app);
  }
}

// Start-up has put the start directory before a name without a drive, so a current directory moved
// by PathChange does not redirect this save.
void SaveConfig(App& app) { WriteConfig(app.rt, app.Config, app.start.ConfigFileName); }

}  // namespace

void DrawMainMenu(App& app) {
  Console& con = app.rt.console;
  const ConfigTable& t = app.Config;
  con.LetTheOperatorSee();  // in the work area, before the menu takes the screen
  con.ViewPrint(1, 25);
  con.Cls();
  con.SetColour(app.rt.TextColour);
  con.PrintLine(kBanner);
  con.PrintLine(NoticeBanner());
  con.PrintLine();
  con.PrintLine("  [F1]: It writes Firmware application in the CPU.");
  if (app.start.ExtendedMode())
    con.PrintLine("  [F2]: It writes ALL in the CPU. [F3]:It writes Individual Data in the CPU.");
  con.Print("  [F4]: COM TEST,");
  if (app.start.ExtendedMode()) {
    con.PrintLine("  [F5]: App File Utility, [F6]: File Path changes");
    con.Print("  [F7]: Config change,");
  }
  con.PrintLine("  [Esc]: END ");
  con.PrintLine();
  con.PrintLine("  " + t.Key(2) + " = " + t.ConfigValue(2) + ",  " + t.Key(5) + " =" + t.ConfigValue(5));
  if (app.start.ExtendedMode()) con.PrintLine("  " + t.Key(3) + " File = " + t.ConfigValue(8) + t.ConfigValue(3));
  // Row 8 must bring its own final backslash, while StartDir is kept without one: "C:\GX", "SFL\"
  // and "APP.SFL" give "C:\GX\SFL\APP.SFL".
  con.PrintLine("  " + t.Key(6) + " File = " + app.start.StartDir + "\\" + t.ConfigValue(8) + t.ConfigValue(6));
  con.PrintLine("  " + t.Key(4) + " = " + t.ConfigValue(4) + "h");
  con.PrintLine();
  con.PrintLine();
  // In extended mode the text above takes rows 1 to 12, so the work area begins at row 13.
  con.ViewPrint(13, 25);
}

void MaskFunctionKeys(App& app) {
  for (int f = 1; f <= 7; ++f) app.rt.events.SetLive(f, false);
}

void UnmaskFunctionKeys(App& app) {
  const bool ext = app.start.ExtendedMode();
  app.rt.events.SetLive(1, true);
  app.rt.events.SetLive(2, ext);
  app.rt.events.SetLive(3, ext);
  app.rt.events.SetLive(4, true);
  app.rt.events.SetLive(5, ext);
  app.rt.events.SetLive(6, ext);
  app.rt.events.SetLive(7, ext);
}

// F1, F2 and F3: one writing run in the given mode; only F1 starts the
// firmware checksum afresh.
void InstallWriteKey(App& app, int fkey, int write_mode) {
  // write_mode is captured by value because this function has returned long before the key is
  // pressed.
  app.rt.events.SetHandler(fkey, [&app, write_mode] {
    RunOperation(app, [&app, write_mode] {
      app.rt.console.Cls();
      MaskFunctionKeys(app);
      app.write.WriteMode = write_mode;
      // WriteImageFile only adds to FirmwareSum; without this reset a second F1 would report the
      // sum of both runs.
      if (write_mode == kWriteFirmware) app.write.FirmwareSum = 0;
      RunWriteSequence(app.rt, app.write, WriteSettingsOf(app));
      UnmaskFunctionKeys(app);
      DrawMainMenu(app);
    });
  });
}

void InstallKeyHandlers(App& app) {
  InstallWriteKey(app, 1, kWriteFirmware);
  InstallWriteKey(app, 2, kWriteAll);
  InstallWriteKey(app, 3, kWriteIndividualData);
  app.rt.events.SetHandler(4, [&app] {
    RunOperation(app, [&app] {
      app.rt.console.Cls();
      MaskFunctionKeys(app);
      app.rt.trap.Run([&app] { ComTestMenu(app); });  // the whole menu is one action
      UnmaskFunctionKeys(app);
      DrawMainMenu(app);
    });
  });
  app.rt.events.SetHandler(5, [&app] {
    RunOperation(app, [&app] {
      app.rt.console.Cls();
      MaskFunctionKeys(app);
      FileUtilityMenu(app);
      // A menu left by ReturnToMenu skips this line, so the file is rewritten only after a normal
      // return.
      SaveConfig(app);
      UnmaskFunctionKeys(app);
      DrawMainMenu(app);
    });
  });
  app.rt.events.SetHandler(6, [&app] {
    RunOperation(app, [&app] {
      MaskFunctionKeys(app);
      PathChange(app);
      SaveConfig(app);
      UnmaskFunctionKeys(app);
      DrawMainMenu(app);
    });
  });
  app.rt.events.SetHandler(7, [&app] {
    // Leaves before anything is masked or cleared, so the menu on the screen stays valid.
    if (app.start.MachineType == "N") return;
    RunOperation(app, [&app] {
      MaskFunctionKeys(app);
      app.rt.trap.Run([&app] { ConfigChangeMenu(app); });  // the whole menu is one action
      SaveConfig(app);
      // Done after the menu, so that a port changed there is not paired with the earlier base.
      SetComBase(app.link, app.start.MachineType);
      UnmaskFunctionKeys(app);
      DrawMainMenu(app);
    });
  });
}

}  // namespace gx5t
