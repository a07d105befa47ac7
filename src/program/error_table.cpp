#include "program/error_table.h"

#include "program/path_change.h"
#include "runtime/app.h"
#include "runtime/transport.h"

namespace gx5t {

namespace {

void CodeLine(App& app, int code) {
  app.rt.console.Print(" Err CODE = ");
  app.rt.console.PrintLine(PlainNumber(code));
}

// Flushes stale serial input and sounds the bell twice.
void CommonTail(App& app) {
  if (app.rt.serial.IsOpen()) FlushInput(app);
  app.rt.console.Bell();
  app.rt.console.Bell();
}

void ListFiles(App& app, const std::string& pattern) { app.rt.console.PrintInZones(app.rt.os.files.List(pattern)); }

}  // namespace

Recovery HandleRuntimeError(App& app, int code, const std::string& advice) {
  // The code line, then what the operator can do, when the failure says.
  auto code_line = [&] {
    CodeLine(app, code);
    if (!advice.empty()) app.rt.console.PrintLine("  " + advice);
  };
  switch (code) {
    case kDeviceUnavailable:
      app.rt.console.Print("  I/O Error!! Err CODE = ");
      app.rt.console.PrintLine(PlainNumber(code));
      if (!advice.empty()) app.rt.console.PrintLine("  " + advice);
      app.rt.CloseChannels();
      PressAnyKey(app.rt);
      return Recovery::kReturnToMenu;
    case kIllegalArgument:
      code_line();
      app.rt.console.PrintLine(" It cancels this processing!!");
      app.rt.CloseChannels();
      PressAnyKey(app.rt);
      return Recovery::kRepeat;
    case kDeviceIoError:
      if (app.RetryCount >= 2) {
        app.rt.console.Print("  Communication Line Error!! Err CODE = ");
        app.rt.console.PrintLine(PlainNumber(code));
        app.rt.console.KeepOnScreen();
      }
      return Recovery::kGoOn;
    case kBadChannel:
      code_line();
      app.rt.console.PrintLine("  File not found.");
      CommonTail(app);
      return Recovery::kGoOn;
    case kFileNotFound:
      code_line();
      app.rt.console.PrintLine("  File not found.");
      if (app.rt.Unattended) return Recovery::kReturnToMenu;  // no one to name another file
      PathChange(app);
      ListFiles(app, "*.*");
      app.ConfigFileName = app.rt.console.InputLine("   Input FILE NAME [ * . * ]");
      // The named file replaces one that failed to open on channel 2 (the
      // configuration, an image); a file missing elsewhere (a converter's
      // input) leaves channel 2 alone.
      if (app.rt.file2.OpeningForRead()) app.rt.file2.OpenForRead(app.ConfigFileName);
      return Recovery::kGoOn;
    case kBadFileName:
    case kDiskNotReady:
    case kDiskMediaError:
      code_line();
      app.rt.console.PrintLine("  File not found.");
      if (app.rt.Unattended) return Recovery::kReturnToMenu;
      PathChange(app);
      ListFiles(app, "*.CFG");
      app.ConfigFileName = app.rt.console.InputLine("   Input FILE NAME [ * . CFG ]");
      return Recovery::kRepeat;
    case kPermissionDenied:
      code_line();
      app.rt.console.PrintLine("  Disk write protected.");
      CommonTail(app);
      return Recovery::kGoOn;
    case kDiskFull:
      code_line();
      app.rt.console.PrintLine("  No Memory !!");
      CommonTail(app);
      return Recovery::kGoOn;
    case kOutOfMemory:
      code_line();
      return Recovery::kGoOn;
    case kPathNotFound:
      code_line();
      app.rt.console.PrintLine("  No PATH !!");
      if (app.rt.Unattended) return Recovery::kReturnToMenu;
      PathChange(app);
      return Recovery::kRepeat;
    default:
      code_line();
      app.rt.console.PrintLine("  ??? Error.");
      app.rt.CloseChannels();
      PressAnyKey(app.rt);
      return Recovery::kGoOn;
  }
}

void InstallErrorTable(App& app) {
  app.rt.trap.Install([&app](int code, const std::string& advice) { return HandleRuntimeError(app, code, advice); });
}

}  // namespace gx5t
