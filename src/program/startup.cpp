#include "program/startup.h"

#include "config/config_file.h"
#include "program/start_menu.h"
#include "image/sfl_format.h"
#include "serial/com_port.h"
#include "serial/line_control.h"
#include "runtime/app.h"
#include "program/main_menu.h"
#include "runtime/text.h"
#include "runtime/timing.h"
#include "program/error_table.h"

namespace gx5t {

void SetLaunchOption(App& app) {
  std::string tail = app.CommandTail;
  tail.erase(0, tail.find_first_not_of(' ') == std::string::npos ? tail.size() : tail.find_first_not_of(' '));
  app.LaunchOption = UpperAZ(tail);
}

void ChooseConfigFile(App& app) {
  const std::string& opt = app.LaunchOption;
  if (!opt.empty() && opt.size() >= 3 && opt.compare(opt.size() - 3, 3, "CFG") == 0)
    app.ConfigFileName = opt;
  else
    app.ConfigFileName = StartMenu(app);
}

void MakeConfigNameAbsolute(App& app) {
  std::string& name = app.ConfigFileName;
  if (name.size() >= 2 && name[1] == ':') return;
  if (!name.empty() && name[0] == '\\')
    name = app.StartDir + name;
  else
    name = app.StartDir + "\\" + name;
}

void TakeConfigFile(App& app) {
  SetLaunchOption(app);
  if (app.rt.Unattended)  // no one to ask
    InstallUnattendedAnswers(app);
  else
    InstallErrorTable(app);
  app.StartDir = app.rt.os.files.CurrentDir();
  if (!app.StartDir.empty() && app.StartDir.back() == '\\') app.StartDir.pop_back();
  ChooseConfigFile(app);
  MakeConfigNameAbsolute(app);
  app.Config.SetKeys();
}

void StartUp(App& app) {
  app.rt.console.ViewPrint(1, 25);
  app.rt.console.Cls();
  TakeConfigFile(app);
  ReadConfig(app, app.ConfigFileName);
  app.MachineType = app.Config.ConfigValue(kRowPc);
  app.SelectedPort = app.Config.ConfigValue(kRowComPort);
  std::string path = app.Config.ConfigValue(kRowPath);
  if (!path.empty() && path.back() != '\\') app.Config.SetConfigValue(kRowPath, path + "\\");
  app.DataPath = app.Config.ConfigValue(kRowPath);
  ComSpeedDivisor(app);
  app.BaudPrefix = app.Config.ConfigValue(kRowBo);
  SetComBase(app, app.MachineType);
  SetPowerLine(app, 0);
  SetModeLine(app, 0);
  DropConfiguredPortLines(app);
  ComputeStopMarker(app);
  if (app.MachineType == "N") {
    app.rt.events.BindEndKey(keys::F(11));
    app.rt.TextColour = 7;
  } else {
    app.rt.events.BindEndKey(keys::kEsc);
    app.rt.TextColour = 15;
  }
  app.EndKey = app.MachineType == "N" ? keys::F(11) : keys::kEsc;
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
    app.rt.os.keys.WaitForKey(app.rt.os.clock.Now() + 0.05);
  }
}

}  // namespace gx5t
