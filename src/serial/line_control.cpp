#include "serial/line_control.h"

#include <cstdint>

#include "shell/app.h"

namespace gx5t {

namespace {

// Read-modify-write of the MCR. Without a UART address (machine type other
// than "I") no register is touched.
void ChangeMcr(App& app, std::uint8_t or_mask, std::uint8_t and_mask) {
  if (app.ComBase == 0) return;
  const std::uint16_t mcr = app.ComBase + 4;
  app.trap.Run([&] {
    std::uint8_t value = app.uart.In(mcr);
    app.uart.Out(mcr, static_cast<std::uint8_t>((value | or_mask) & and_mask));
  });
}

}  // namespace

void SetPowerLine(App& app, int state) {
  if (state == 1)
    ChangeMcr(app, 0x01, 0xFF);
  else
    ChangeMcr(app, 0x00, 0x02);
}

void SetModeLine(App& app, int state) {
  if (state == 1)
    ChangeMcr(app, 0x02, 0xFF);
  else
    ChangeMcr(app, 0x00, 0x01);
}

}  // namespace gx5t
