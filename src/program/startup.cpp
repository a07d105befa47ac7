/*
 * Brings the program from its command line to the idle loop. TakeConfigFile settles which
 * configuration file is used, StartUp loads it and derives the machine type, data path and serial
 * link from it, and RunProgram then installs the keys and polls for events. The order matters,
 * since each stage reads what the one before left in App.
 */
#include "program/startup.h"

#include "config/config_file.h"
#include "program/start_menu.h"
#include "image/sfl_format.h"
#include "serial/com_port.h"
#include "serial/line_control.h"
#include "program/app.h"
#include "program/main_menu.h"
#include "runtime/text.h"
#include "runtime/timing.h"
#include "program/error_table.h"

namespace gx5t {

void SetLaunchOption(App& app) {
  std::string tail = app.start.CommandTail;
  // Only leading spaces go; a tail of nothing but spaces becomes empty.
  tail.erase(0, tail.find_first_not_of(' ') == std::string::npos ? tail.size() : tail.find_first_not_of(' '));
  app.start.LaunchOption = UpperAZ(tail);
}

void ChooseConfigFile(App& app) {
  const std::string& opt = app.start.LaunchOption;
  // The length test keeps size() - 3 from wrapping below zero. The option is already in upper
  // case, so "test.cfg" matches too.
  if (!opt.empty() && opt.size() >= 3 && opt.compare(opt.size() - 3, 3, "CFG") == 0)
    app.start.ConfigFileName = opt;
  else
    app.start.ConfigFileName = StartMenu(app);
}

std::string AbsoluteConfigName(std::string dir, const std::string& name) {
  if (name.size() >= 2 && name[1] == ':') return name;
  if (!dir.empty() && dir.back() == '\\') dir.pop_back();
  if (!name.empty() && name[0] == '\\') return dir + name;
  // "C:\" and "A.CFG" give "C:\A.CFG", the backslash dropped above being put back once.
  return dir + "\\" + name;
}

void MakeConfigNameAbsolute(App& app) {
  app.start.ConfigFileName = AbsoluteConfigName(app.start.StartDir, app.start.ConfigFileName);
}

void TakeConfigFile(App& app) {
  SetLaunchOption(app);
  if (app.rt.Unattended)  // no one to ask
    InstallUnattendedAnswers(app);
  else
    InstallErrorTable(app);
  app.start.StartDir = app.rt.os.files.CurrentDir();
  if (!app.start.StartDir.empty() && app.start.StartDir.back() == '\\') app.start.StartDir.pop_back();
  // Comes after the trap is set up, because StartMenu checks the operator's number through it.
  ChooseConfigFile(app);
  MakeConfigNameAbsolute(app);
  app.Config.SetKeys();
}

void StartUp(App& app) {
  app.rt.console.ViewPrint(1, 25);
  app.rt.console.Cls();
  TakeConfigFile(app);
  ReadConfig(app.rt, app.Config, app.start.ConfigFileName);
  app.start.MachineType = app.Config.ConfigValue(kRowPc);
  app.link.SelectedPort = app.Config.ConfigValue(kRowComPort);
  std::string path = app.Config.ConfigValue(kRowPath);
  // File names are appended directly to this path, so "SFL" must become "SFL\"; an empty path
  // stays empty.
  if (!path.empty() && path.back() != '\\') app.Config.SetConfigValue(kRowPath, path + "\\");
  app.start.DataPath = app.Config.ConfigValue(kRowPath);
  ComSpeedDivisor(app.rt, app.Config, app.link.BaudDivisor);
  app.link.BaudPrefix = app.Config.ConfigValue(kRowBo);
  // The power and mode calls below work on this link, so its port and base are settled first.
  SetComBase(app.link, app.start.MachineType);
  SetPowerLine(app.rt, app.link, 0);
  SetModeLine(app.rt, app.link, 0);
  DropConfiguredPortLines(app.rt, app.link, app.start.MachineType);
  ComputeStopMarker(app);
  if (app.start.MachineType == "N") {
    app.rt.events.BindEndKey(keys::F(11));
    app.rt.TextColour = 7;
  } else {
    app.rt.events.BindEndKey(keys::kEsc);
    app.rt.TextColour = 15;
  }
  app.start.EndKey = app.start.MachineType == "N" ? keys::F(11) : keys::kEsc;
  // Unless a test handed in a measurement.
  if (app.rt.timing.Pauses == PauseKind::kCalibrated && app.rt.timing.LoopsPerMs == 0) CalibrateDelay(app.rt);
}

void RunProgram(App& app) {
  StartUp(app);
  InstallKeyHandlers(app);
  UnmaskFunctionKeys(app);
  DrawMainMenu(app);
  app.rt.MenuReady = true;
  for (;;) {
    app.rt.events.Check();
    // Wakes after at most 50 ms even without a key, so Check keeps running; the loop itself has no
    // exit and ends only by an exception.
    app.rt.os.keys.WaitForKey(app.rt.os.clock.Now() + 0.05);
  }
}

}  // namespace gx5t
