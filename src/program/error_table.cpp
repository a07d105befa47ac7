#include "program/error_table.h"

#include <cstddef>

#include "program/path_change.h"
#include "program/app.h"
#include "program/startup.h"
#include "runtime/transport.h"

namespace gx5t {

namespace {

// How the code line reads.
enum class CodeLine {
  kPlain,               // " Err CODE = n", then the failure's advice
  kIoError,             // "  I/O Error!! Err CODE = n", then the advice
  kLineErrorOnLastTry,  // a reception error, shown from a page's third attempt
};

// What follows the message.
enum class Tail { kNone, kFlushAndBells, kCloseAndWaitForKey };

// What the operator is asked before the recovery.
enum class Dialogue {
  kNone,
  kOtherFile,           // the path, then a file to use in place of the missing one
  kOtherConfiguration,  // the path, then a configuration to repeat with
  kPath,                // the path
};

constexpr int kAnyOtherCode = -1;

struct ErrorAnswer {
  int code;
  CodeLine code_line;
  const char* message;  // the line under the code; "" for none
  Tail tail;
  Dialogue dialogue;
  Recovery recovery;
};

// The menu program's error table; its last row answers every other code.
constexpr ErrorAnswer kErrorTable[] = {
    {kDeviceUnavailable, CodeLine::kIoError, "", Tail::kCloseAndWaitForKey, Dialogue::kNone, Recovery::kReturnToMenu},
    {kIllegalArgument, CodeLine::kPlain, " It cancels this processing!!", Tail::kCloseAndWaitForKey, Dialogue::kNone,
     Recovery::kRepeat},
    {kDeviceIoError, CodeLine::kLineErrorOnLastTry, "", Tail::kNone, Dialogue::kNone, Recovery::kGoOn},
    {kBadChannel, CodeLine::kPlain, "  File not found.", Tail::kFlushAndBells, Dialogue::kNone, Recovery::kGoOn},
    {kFileNotFound, CodeLine::kPlain, "  File not found.", Tail::kNone, Dialogue::kOtherFile, Recovery::kGoOn},
    {kBadFileName, CodeLine::kPlain, "  File not found.", Tail::kNone, Dialogue::kOtherConfiguration,
     Recovery::kRepeat},
    {kDiskNotReady, CodeLine::kPlain, "  File not found.", Tail::kNone, Dialogue::kOtherConfiguration,
     Recovery::kRepeat},
    {kDiskMediaError, CodeLine::kPlain, "  File not found.", Tail::kNone, Dialogue::kOtherConfiguration,
     Recovery::kRepeat},
    {kPermissionDenied, CodeLine::kPlain, "  Disk write protected.", Tail::kFlushAndBells, Dialogue::kNone,
     Recovery::kGoOn},
    {kDiskFull, CodeLine::kPlain, "  No Memory !!", Tail::kFlushAndBells, Dialogue::kNone, Recovery::kGoOn},
    {kOutOfMemory, CodeLine::kPlain, "", Tail::kNone, Dialogue::kNone, Recovery::kGoOn},
    {kPathNotFound, CodeLine::kPlain, "  No PATH !!", Tail::kNone, Dialogue::kPath, Recovery::kRepeat},
    {kAnyOtherCode, CodeLine::kPlain, "  ??? Error.", Tail::kCloseAndWaitForKey, Dialogue::kNone, Recovery::kGoOn},
};

// A script's run has no one to ask, and a repeat with nothing changed
// would fail the same way: where the menu program asks or repeats, the
// run ends (the caller catches ReturnToMenu). Its last row answers every
// other code.
constexpr Recovery kEndTheRun = Recovery::kReturnToMenu;

struct UnattendedAnswer {
  int code;
  Recovery recovery;
};

constexpr UnattendedAnswer kUnattendedTable[] = {
    {kDeviceUnavailable, kEndTheRun},
    {kIllegalArgument, kEndTheRun},
    {kDeviceIoError, Recovery::kGoOn},  // the protocol's own checks judge that attempt
    {kBadChannel, Recovery::kGoOn},
    {kFileNotFound, kEndTheRun},
    {kBadFileName, kEndTheRun},
    {kDiskNotReady, kEndTheRun},
    {kDiskMediaError, kEndTheRun},
    {kPermissionDenied, Recovery::kGoOn},
    {kDiskFull, Recovery::kGoOn},
    {kOutOfMemory, Recovery::kGoOn},
    {kPathNotFound, kEndTheRun},
    {kAnyOtherCode, Recovery::kGoOn},
};

template <class Row, std::size_t N>
const Row& RowFor(const Row (&table)[N], int code) {
  for (const Row& row : table)
    if (row.code == code) return row;
  return table[N - 1];
}

void ListFiles(Runtime& rt, const std::string& pattern) { rt.console.PrintInZones(rt.os.files.List(pattern)); }

// `write` is the write under way, none in a conversion: a reception error
// is shown from a page's third attempt on.
void Report(Runtime& rt, const WriteState* write, const ErrorAnswer& row, int code, const std::string& advice) {
  switch (row.code_line) {
    case CodeLine::kPlain:
      rt.console.Print(" Err CODE = ");
      break;
    case CodeLine::kIoError:
      rt.console.Print("  I/O Error!! Err CODE = ");
      break;
    case CodeLine::kLineErrorOnLastTry:
      if (!write || write->RetryCount < 2) return;  // the page's next attempt may well succeed
      rt.console.Print("  Communication Line Error!! Err CODE = ");
      rt.console.PrintLine(PlainNumber(code));
      rt.console.KeepOnScreen();
      return;
  }
  rt.console.PrintLine(PlainNumber(code));
  if (!advice.empty()) rt.console.PrintLine("  " + advice);
  if (*row.message != '\0') rt.console.PrintLine(row.message);
  switch (row.tail) {
    case Tail::kNone:
      break;
    case Tail::kFlushAndBells:  // stale serial input goes
      if (rt.serial.IsOpen()) FlushInput(rt);
      rt.console.Bell();
      rt.console.Bell();
      break;
    case Tail::kCloseAndWaitForKey:
      rt.CloseChannels();
      PressAnyKey(rt);
      break;
  }
}

// Channel 2 was opening the configuration itself (its reading, a save),
// not an image: only then does a name the operator types become the
// configuration's name.
bool OpeningConfiguration(App& app) {
  return app.rt.file2.Opening() && app.rt.file2.Name() == app.start.ConfigFileName;
}

// The configuration's new name, made absolute against the directory the
// operator stands in now (the path dialogue may just have changed it), as
// start-up does with the name it is given: a later change of directory
// does not move the configuration.
void RenameConfiguration(App& app, const std::string& typed) {
  app.start.ConfigFileName = AbsoluteConfigName(app.rt.os.files.CurrentDir(), typed);
}

void Ask(App& app, Dialogue dialogue) {
  switch (dialogue) {
    case Dialogue::kNone:
      return;
    case Dialogue::kOtherFile: {
      PathChange(app);
      ListFiles(app.rt, "*.*");
      const std::string typed = app.rt.console.InputLine("   Input FILE NAME [ * . * ]");
      // The named file replaces one that failed to open for reading on
      // channel 2 (the configuration, an image); a file missing elsewhere
      // (a converter's input) leaves channel 2 alone.
      if (!app.rt.file2.OpeningForRead()) return;
      const bool configuration = OpeningConfiguration(app);
      if (configuration) RenameConfiguration(app, typed);
      app.rt.file2.OpenForRead(configuration ? app.start.ConfigFileName : typed);
      return;
    }
    case Dialogue::kOtherConfiguration: {
      PathChange(app);
      ListFiles(app.rt, "*.CFG");
      const std::string typed = app.rt.console.InputLine("   Input FILE NAME [ * . CFG ]");
      // The repeated open of the configuration opens it under the new name.
      if (OpeningConfiguration(app)) RenameConfiguration(app, typed);
      return;
    }
    case Dialogue::kPath:
      PathChange(app);
      return;
  }
}

Recovery AnswerOperator(App& app, int code, const std::string& advice) {
  const ErrorAnswer& row = RowFor(kErrorTable, code);
  Report(app.rt, &app.write, row, code, advice);
  Ask(app, row.dialogue);
  return row.recovery;
}

Recovery AnswerScript(Runtime& rt, const WriteState* write, int code, const std::string& advice) {
  Report(rt, write, RowFor(kErrorTable, code), code, advice);
  return RowFor(kUnattendedTable, code).recovery;
}

}  // namespace

void InstallErrorTable(App& app) {
  // Start-up goes on where there is no menu yet, so the operator reaches
  // the menu and can mend the setting.
  app.rt.trap.Install({[&app](int code, const std::string& advice) { return AnswerOperator(app, code, advice); },
                       Recovery::kGoOn});
}

void InstallUnattendedAnswers(App& app) {
  app.rt.trap.Install(
      {[&app](int code, const std::string& advice) { return AnswerScript(app.rt, &app.write, code, advice); },
       kEndTheRun});
}

void InstallUnattendedAnswers(Runtime& rt) {
  rt.trap.Install(
      {[&rt](int code, const std::string& advice) { return AnswerScript(rt, nullptr, code, advice); }, kEndTheRun});
}

}  // namespace gx5t
