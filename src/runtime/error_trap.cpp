#include "runtime/error_trap.h"

#include "program/path_change.h"
#include "runtime/transport.h"
#include "runtime/app.h"

namespace gx5t {

namespace {

void CodeLine(App& app, int code) {
  app.console.Print(" Err CODE = ");
  app.console.PrintLine(PlainNumber(code));
}

// Flushes stale serial input and sounds the bell twice.
void CommonTail(App& app) {
  if (app.serial.IsOpen()) FlushInput(app);
  app.console.Bell();
  app.console.Bell();
}

void ListFiles(App& app, const std::string& pattern) { app.console.PrintInZones(app.os.files.List(pattern)); }

}  // namespace

Recovery HandleRuntimeError(App& app, int code, const std::string& advice) {
  // The code line, then what the operator can do, when the failure says.
  auto code_line = [&] {
    CodeLine(app, code);
    if (!advice.empty()) app.console.PrintLine("  " + advice);
  };
  switch (code) {
    case kDeviceUnavailable:
      app.console.Print("  I/O Error!! Err CODE = ");
      app.console.PrintLine(PlainNumber(code));
      if (!advice.empty()) app.console.PrintLine("  " + advice);
      app.CloseChannels();
      PressAnyKey(app);
      return Recovery::kReturnToMenu;
    case kIllegalArgument:
      code_line();
      app.console.PrintLine(" It cancels this processing!!");
      app.CloseChannels();
      PressAnyKey(app);
      return Recovery::kRepeat;
    case kDeviceIoError:
      if (app.RetryCount >= 2) {
        app.console.Print("  Communication Line Error!! Err CODE = ");
        app.console.PrintLine(PlainNumber(code));
      }
      return Recovery::kGoOn;
    case kBadChannel:
      code_line();
      app.console.PrintLine("  File not found.");
      CommonTail(app);
      return Recovery::kGoOn;
    case kFileNotFound:
      code_line();
      app.console.PrintLine("  File not found.");
      if (app.Unattended) return Recovery::kReturnToMenu;  // no one to name another file
      PathChange(app);
      ListFiles(app, "*.*");
      app.ConfigFileName = app.console.InputLine("   Input FILE NAME [ * . * ]");
      // The named file replaces one that failed to open on channel 2 (the
      // configuration, an image); a file missing elsewhere (a converter's
      // input) leaves channel 2 alone.
      if (app.OpeningFile2ForRead()) app.OpenFile2ForRead(app.ConfigFileName);
      return Recovery::kGoOn;
    case kBadFileName:
    case kDiskNotReady:
    case kDiskMediaError:
      code_line();
      app.console.PrintLine("  File not found.");
      if (app.Unattended) return Recovery::kReturnToMenu;
      PathChange(app);
      ListFiles(app, "*.CFG");
      app.ConfigFileName = app.console.InputLine("   Input FILE NAME [ * . CFG ]");
      return Recovery::kRepeat;
    case kPermissionDenied:
      code_line();
      app.console.PrintLine("  Disk write protected.");
      CommonTail(app);
      return Recovery::kGoOn;
    case kDiskFull:
      code_line();
      app.console.PrintLine("  No Memory !!");
      CommonTail(app);
      return Recovery::kGoOn;
    case kOutOfMemory:
      code_line();
      return Recovery::kGoOn;
    case kPathNotFound:
      code_line();
      app.console.PrintLine("  No PATH !!");
      if (app.Unattended) return Recovery::kReturnToMenu;
      PathChange(app);
      return Recovery::kRepeat;
    default:
      code_line();
      app.console.PrintLine("  ??? Error.");
      app.CloseChannels();
      PressAnyKey(app);
      return Recovery::kGoOn;
  }
}

Recovery ErrorTrap::Handle(const Failure& failure, int repeats) {
  running_ = true;
  last_failure_ = failure;
  app_.events.Hold(true);
  // What the trap prints stays until the operator has seen it (a reception
  // error on a first attempt prints nothing).
  if (failure.code != kDeviceIoError || app_.RetryCount >= 2) app_.console.KeepOnScreen();
  app_.os.display.FailureReport(true);
  Recovery recovery;
  try {
    recovery = HandleRuntimeError(app_, failure.code, failure.advice);
    // Unattended, nothing changes before a repeat: the run ends instead.
    if (recovery == Recovery::kRepeat && app_.Unattended) recovery = Recovery::kReturnToMenu;
    if (recovery == Recovery::kRepeat && repeats >= kMaxRepeats) {
      app_.console.PrintLine("  The same failure again: this action is passed over.");
      app_.console.KeepOnScreen();
      recovery = Recovery::kGoOn;
    }
  } catch (const Failure& again) {
    // A failure inside the recovery itself (the typed name does not exist
    // either, the listing fails): say so and leave the operation.
    app_.console.Print(" Err CODE = ");
    app_.console.PrintLine(PlainNumber(again.code));
    app_.console.PrintLine("  The recovery failed; the operation is abandoned.");
    app_.console.KeepOnScreen();
    recovery = Recovery::kReturnToMenu;
  } catch (...) {
    running_ = false;
    app_.events.Hold(false);
    app_.os.display.FailureReport(false);
    throw;
  }
  running_ = false;
  app_.events.Hold(false);
  app_.os.display.FailureReport(false);
  // Before the main menu exists there is no menu to return to: start-up
  // goes on, so the operator reaches the menu and can mend the setting.
  // Unattended, the return ends the run (the caller catches ReturnToMenu).
  if (recovery == Recovery::kReturnToMenu && !app_.MenuReady && !app_.Unattended) recovery = Recovery::kGoOn;
  if (recovery == Recovery::kGoOn && failure.code != kDeviceIoError && failure.code != kFileNotFound)
    passed_over_.push_back(failure);
  return recovery;
}

}  // namespace gx5t
