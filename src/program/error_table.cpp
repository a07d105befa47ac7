#include "program/error_table.h"

#include "program/path_change.h"
#include "runtime/app.h"
#include "runtime/transport.h"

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

}  // namespace gx5t
