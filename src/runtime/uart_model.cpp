#include "runtime/uart_model.h"

#include "runtime/runtime.h"

namespace gx5t {

namespace {
constexpr std::uint16_t kBases[4] = {0x3F8, 0x2F8, 0x3220, 0x3228};
constexpr std::uint8_t kDlab = 0x80;
constexpr std::uint8_t kDtr = 0x01, kRts = 0x02, kLoop = 0x10;
}  // namespace

std::uint8_t PortIn(Runtime& rt, std::uint16_t address) {
  std::uint8_t value = 0xFF;
  rt.trap.Run([&] { value = rt.uart.In(address); });
  return value;
}

void PortOut(Runtime& rt, std::uint16_t address, std::uint8_t value) {
  rt.trap.Run([&] { rt.uart.Out(address, value); });
}

std::uint16_t UartModel::BaseOfPort(int port) { return port >= 1 && port <= 4 ? kBases[port - 1] : 0; }

int UartModel::PortAtAddress(std::uint16_t address) {
  for (int i = 0; i < 4; ++i)
    if (address >= kBases[i] && address < kBases[i] + 8) return i + 1;
  return 0;
}

std::uint8_t UartModel::In(std::uint16_t address) {
  rt_.events.Check();
  int port = PortAtAddress(address);
  if (port == 0) return 0xFF;  // nothing answers on an unused address
  const Registers& r = regs_[port - 1];
  switch (address - BaseOfPort(port)) {
    case 0: return (r.lcr & kDlab) ? r.dll : 0;
    case 1: return (r.lcr & kDlab) ? r.dlm : r.ier;
    case 3: return r.lcr;
    case 4: return r.mcr;
    default: return 0;
  }
}

void UartModel::Out(std::uint16_t address, std::uint8_t value) {
  rt_.events.Check();
  int port = PortAtAddress(address);
  if (port == 0) return;
  Registers& r = regs_[port - 1];
  switch (address - BaseOfPort(port)) {
    case 0:
      if (r.lcr & kDlab) {
        r.dll = value;
        ApplySpeed(port);
      }
      break;
    case 1:
      if (r.lcr & kDlab) {
        r.dlm = value;
        ApplySpeed(port);
      } else {
        r.ier = value;
      }
      break;
    case 3: r.lcr = value; break;
    case 4:
      r.mcr = value & 0x1F;
      ApplyLines(port);
      break;
    default: break;
  }
}

void UartModel::ProgramForOpen(int port, unsigned bits_per_second) {
  Registers& r = regs_[port - 1];
  unsigned divisor = bits_per_second ? 115200 / bits_per_second : 0;
  r.dll = static_cast<std::uint8_t>(divisor & 0xFF);
  r.dlm = static_cast<std::uint8_t>(divisor >> 8);
  r.lcr = 0x07;
  r.ier = 0x0B;
  rt_.os.ports.Port(port).SetSpeed(bits_per_second);
  device_opened_[port - 1] = true;
  r.mcr = 0x0B;
  ApplyLines(port);
}

void UartModel::ProgramForClose(int port) {
  Registers& r = regs_[port - 1];
  r.mcr = 0;
  r.ier = 0;
  ApplyLines(port);
}

// A device the program has not opened yet needs no opening to switch its
// lines off here (start-up has taken hold of the port it writes through,
// see DropLines), so switching off never fails for want of a device.
void UartModel::ApplyLines(int port) {
  const Registers& r = regs_[port - 1];
  const bool outputs = !(r.mcr & kLoop);
  const bool dtr = outputs && (r.mcr & kDtr), rts = outputs && (r.mcr & kRts);
  if (!dtr && !rts && !device_opened_[port - 1]) return;
  rt_.os.ports.Port(port).SetModemLines(dtr, rts);
  device_opened_[port - 1] = true;
}

// A device not opened yet may have its lines anywhere (an earlier program
// may have left DTR high with HUPCL off): it is opened, which drops both,
// and held. A port with no device behind it has no lines to drop.
void UartModel::DropLines(int port) {
  if (port < 1 || port > 4) return;
  regs_[port - 1].mcr &= static_cast<std::uint8_t>(~(kDtr | kRts));
  if (!device_opened_[port - 1]) {
    if (!rt_.os.ports.OpenIfPresent(port)) return;
    device_opened_[port - 1] = true;
  }
  ApplyLines(port);
}

void UartModel::ApplySpeed(int port) {
  const Registers& r = regs_[port - 1];
  unsigned divisor = r.dll | (r.dlm << 8);
  rt_.os.ports.Port(port).SetSpeed(divisor ? 115200 / divisor : 2);
  device_opened_[port - 1] = true;
}

}  // namespace gx5t
