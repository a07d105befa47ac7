/*
 * Builds the program's context and derives from its configuration what a write needs.
 */
#include "program/app.h"

#include "image/sfl_format.h"
#include "program/configuration_fault.h"

namespace gx5t {

App::App(Platform platform, std::string command_tail) : rt(platform) { start.CommandTail = std::move(command_tail); }

// Must run again whenever the last address changes, since WriteSettingsOf passes on the stored
// marker.
void ComputeStopMarker(App& app) {
  app.SflStopMarker = StopMarkerFor(app.Config.ConfigValue(kRowFlashWritingLastAddress));
}

WriteSettings WriteSettingsOf(App& app) {
  return {app.Config, app.link, app.start.MachineType, app.start.StartDir, app.SflStopMarker, ConfigurationFault(app)};
}

}  // namespace gx5t
