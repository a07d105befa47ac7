#include "program/speed_menu.h"

#include <cmath>
#include <cstdio>

#include "platform/failure.h"
#include "serial/com_port.h"
#include "program/app.h"

namespace gx5t {

std::string SpeedText(double divisor) {
  if (divisor == 0) throw Failure(kDivisionByZero);
  const double speed = std::floor(115200.0 / divisor);
  char digits[400];  // every digit of the largest double
  std::snprintf(digits, sizeof digits, "%.0f", speed);
  return (speed < 0 ? "" : " ") + std::string(digits) + " bps";
}

void SpeedMenu(App& app, std::string& speed_text) {
  Console& con = app.rt.console;
  ChooseComPort(app.rt, app.link, app.Config, app.start.MachineType);
  con.PrintLine(app.Config.Key(kRowComPort) + " set");
  con.PrintLine("Do you want to select speed ? ");
  con.SetColour(app.rt.TextColour);
  con.PrintLine();
  con.PrintLine(" The extension baud rate menu. ");
  for (const char* line : kBaudRateTable) con.PrintLine(line);
  app.link.BaudDivisor = con.InputNumber("");
  std::string text;
  // A divisor of 0 fails here: BaudDivisor already holds it, the stored
  // speed text keeps its old value.
  app.rt.trap.Run([&] { text = SpeedText(app.link.BaudDivisor); });
  if (text.empty()) return;
  con.PrintLine(text);
  app.Config.SetConfigValue(kRowComSpeed, text);
  speed_text = text;
}

}  // namespace gx5t
