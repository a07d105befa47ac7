#include "program/file_utility_menu.h"

#include "image/cdata_to_sfl.h"
#include "image/conversion_files.h"
#include "image/hex_to_sfl.h"
#include "program/app.h"
#include "runtime/data_path.h"
#include "runtime/text.h"

namespace gx5t {

namespace {

// "C:\DATA\" names the same directory as "C:\DATA"; a root keeps its "\".
std::string WithoutTrailingSeparator(std::string dir) {
  const bool root = dir.size() == 1 || (dir.size() == 3 && dir[1] == ':');
  if (!root && !dir.empty() && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
  return dir;
}

// Makes the data directory (the "PATH$" value) the current directory; one
// trapped action. False when nothing changed (an empty value names the
// current directory, or the change failed and the trap went on), so that
// the return to the parent directory is made only after a change.
bool EnterDataDirectory(App& app) {
  bool entered = false;
  app.rt.trap.Run([&] {
    // Read inside the action: a repeat after the path dialogue uses the new path.
    const std::string& dir = app.Config.ConfigValue(kRowPath);
    if (dir.empty()) return;
    app.rt.events.Check();
    app.rt.os.files.ChangeDir(WithoutTrailingSeparator(DataDirectory(dir, app.start.StartDir)));
    entered = true;
  });
  return entered;
}

// Changes to the parent directory (".."); one trapped action.
void LeaveDataDirectory(App& app) {
  app.rt.trap.Run([&] {
    app.rt.events.Check();
    app.rt.os.files.ChangeDir("..");
  });
}

// Prints the names matching `pattern` in print zones; one trapped action.
// No match is a failure (file not found), as a directory listing reports it.
void ListMatchingFiles(Runtime& rt, const std::string& pattern) {
  rt.trap.Run([&] {
    rt.events.Check();
    const std::vector<std::string> names = rt.os.files.List(pattern);
    if (names.empty()) throw Failure(kFileNotFound, "no file matches " + pattern);
    rt.console.PrintInZones(names);
  });
}

}  // namespace

void FileUtilityMenu(App& app) {
  app.rt.console.Cls();
  app.rt.console.PrintLine();
  app.rt.console.PrintLine(" The file utility menu.");
  app.rt.console.PrintLine(" 1: It changes HEX file into the SFL file for the writing. ");
  app.rt.console.PrintLine(" 2: It changes individual C file into the SFL form file for the writing.");
  const std::string key = ReadMenuKey(app.rt);
  if (key == "1") {
    ConvertHexToSfl(app);
  } else if (key == "2") {
    ConvertCDataToSfl(app);
  }
  // The screen stays as the converter left it until the menu is redrawn.
}

void ConvertHexToSfl(App& app) {
  app.rt.console.PrintLine("It changes Intel file into the SFL file format. ");
  const bool entered = EnterDataDirectory(app);
  ListMatchingFiles(app.rt, "*.hex");
  const std::string typed_input = app.rt.console.InputLine(" Please, type in Intel or Motorola File name");
  const std::string typed_output = app.rt.console.InputLine(" Please, type in SFL File name");

  // The whole conversion is one failing action: a failure anywhere in it is
  // answered once, both files are closed on every way out, and the SFL file
  // replaces one of its name only when the conversion is whole.
  app.rt.trap.Run([&] {
    const std::string input = WithDefaultExtension(typed_input, "HEX", ".Hex");
    const std::string output = WithDefaultExtension(typed_output, "SFL", ".SFL");
    app.Config.SetConfigValue(kRowAppPrg, output);
    ShowWarnings(app.rt, ConvertHexFile(app.rt, input, output, app.Config.ConfigValue(kRowIndividualDataStartPage)));
  });

  if (entered) LeaveDataDirectory(app);
}

void ConvertCDataToSfl(App& app) {
  const bool entered = EnterDataDirectory(app);
  ListMatchingFiles(app.rt, "*.C");
  const std::string typed_input = app.rt.console.InputLine(" Type C DATA file name.");
  const std::string typed_output = app.rt.console.InputLine(" Please, type in SFL File name");

  // The whole conversion is one failing action: a failure anywhere in it is
  // answered once, both files are closed on every way out, and the SFL file
  // replaces one of its name only when the conversion is whole.
  app.rt.trap.Run([&] {
    const std::string output = WithDefaultExtension(typed_output, "SFL", ".SFL");
    const std::string input = CDataInputName(typed_input);
    app.Config.SetConfigValue(kRowIndividualDataFile, output);
    ShowWarnings(app.rt, ConvertCDataFile(app.rt, input, app.Config.ConfigValue(kRowIndividualDataFile)));
  });

  if (entered) LeaveDataDirectory(app);
}

}  // namespace gx5t
