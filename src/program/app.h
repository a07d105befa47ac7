#pragma once
// The menu program's one context: the runtime every operation runs on and
// the program-wide values (named as the operators' documentation names
// them), in groups owned by the code that reads and sets them: the start-up
// values here, the configuration table (config), the serial link (serial),
// the write state (protocol) and the image's stop marker (image). The menus
// and the subcommands take an App; the code below them takes the runtime
// and the groups it uses.
#include <string>

#include "config/config_table.h"
#include "protocol/write_state.h"
#include "runtime/runtime.h"
#include "serial/serial_link.h"

namespace gx5t {

// What start-up finds out and sets: the command tail as the program
// received it (host options removed), the launch option, the directories,
// the configuration file's name, the machine type and the end key.
struct StartValues {
  std::string CommandTail;
  std::string LaunchOption;
  std::string StartDir;
  std::string DataPath;
  std::string ConfigFileName;
  std::string MachineType;
  std::string EndKey;  // the keystroke bound to the end action, "" before start-up step 16
  bool ExtendedMode() const { return LaunchOption == "-KZX" || LaunchOption == "-K"; }
  bool FlashIdUnlocked() const { return LaunchOption == "-KZX"; }
};

class App {
 public:
  App(Platform platform, std::string command_tail);
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  Runtime rt;
  StartValues start;
  ConfigTable Config;
  SerialLink link;
  WriteState write;
  // The page marker at which an image ends (image/sfl_format.h,
  // StopMarkerFor), from the configuration's last address.
  std::string SflStopMarker;
};

// Sets SflStopMarker from "FLASH WRITING LAST ADDRESS".
void ComputeStopMarker(App& app);
// What the write sequence reads of the app's settings; the configuration's
// fault (ConfigurationFault), if any, is the refusal that stops it.
WriteSettings WriteSettingsOf(App& app);

}  // namespace gx5t
