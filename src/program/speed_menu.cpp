#include "program/speed_menu.h"

#include <cmath>

#include "config/config_file.h"
#include "serial/com_port.h"
#include "program/app.h"

namespace gx5t {

std::string SpeedText(int divisor) { return " " + std::to_string(SpeedOfDivisor(divisor)) + " bps"; }

void SpeedMenu(App& app, std::string& speed_text) {
  Console& con = app.rt.console;
  ChooseComPort(app.rt, app.link, app.Config, app.start.MachineType);
  con.PrintLine(app.Config.Key(kRowComPort) + " set");
  con.PrintLine("Do you want to select speed ? ");
  con.SetColour(app.rt.TextColour);
  con.PrintLine();
  con.PrintLine(" The extension baud rate menu. ");
  for (const char* line : kBaudRateTable) con.PrintLine(line);
  // Only a whole divisor the latch holds runs the link at the speed that
  // is shown and stored: anything else is asked for again, and the
  // divisor and the speed text change together.
  double divisor = con.InputNumber("");
  while (!(divisor >= kLowestDivisor && divisor <= kHighestDivisor && divisor == std::floor(divisor))) {
    con.PrintLine(" The divisor is a whole number from 1 to 255.");
    divisor = con.InputNumber("");
  }
  const std::string text = SpeedText(static_cast<int>(divisor));
  con.PrintLine(text);
  app.link.BaudDivisor = divisor;
  app.Config.SetConfigValue(kRowComSpeed, text);
  speed_text = text;
}

}  // namespace gx5t
