/*
 * Switches one control line by reading the modem control register, changing its bits and writing
 * the result back, so the other line stays as it was. The start-up drop takes another path: it
 * goes by port number through the UART model instead of ComBase, as one trapped action.
 */
#include "serial/line_control.h"

#include "serial/com_port.h"
#include "runtime/runtime.h"
#include "runtime/uart_model.h"
#include "serial/serial_link.h"

namespace gx5t {

namespace {

constexpr std::uint16_t kMcr = 4;
constexpr std::uint8_t kDtr = 0x01, kRts = 0x02;

// With ComBase 0 the address belongs to no UART and nothing is touched.
void SwitchLine(Runtime& rt, const SerialLink& link, std::uint8_t line, std::uint8_t other, int state) {
  const std::uint16_t mcr = link.ComBase + kMcr;
  const std::uint8_t value = PortIn(rt, mcr);
  // Switching off masks with the other line's bit: for DTR, 0x0B & 0x02 gives 0x02, so OUT2 goes
  // off as well.
  PortOut(rt, mcr, static_cast<std::uint8_t>(state == 1 ? value | line : value & other));
}

}  // namespace

void SetPowerLine(Runtime& rt, const SerialLink& link, int state) { SwitchLine(rt, link, kDtr, kRts, state); }

void SetModeLine(Runtime& rt, const SerialLink& link, int state) { SwitchLine(rt, link, kRts, kDtr, state); }

void DropConfiguredPortLines(Runtime& rt, const SerialLink& link, const std::string& machine_type) {
  const std::string& p = link.SelectedPort;
  const int port = machine_type == "N" ? 1 : (p.size() == 1 && p[0] >= '1' && p[0] <= '4' ? p[0] - '0' : 0);
  if (port == 0) return;
  rt.trap.Run([&] {
    rt.events.Check();
    rt.uart.DropLines(port);
  });
}

}  // namespace gx5t
