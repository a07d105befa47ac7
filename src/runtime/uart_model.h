#pragma once
// The 8250/16450 registers that the program touches, kept per COM port and
// mapped onto the host serial port: MCR bit 0 is DTR, bit 1 RTS (OUT1, OUT2
// and LOOP are only kept; with LOOP set the UART holds both outputs off, as
// an 8250 in loopback does); a divisor written into DLL or DLM while LCR
// bit 7 (DLAB) is set sets the speed 115200 / divisor. A divisor of 0 is
// the 8250's slowest rate (its counter wraps: 65536), which the host port
// approaches with 2 bit/s: no target answers there, so a write fails as
// unsynchronised instead of running at a speed the screen does not show.
// Addresses follow the port table: COM1 3F8h, COM2 2F8h, COM3 3220h,
// COM4 3228h. An address that belongs to no port is never touched: a read
// there gives FFh and a write does nothing (so with ComBase 0, before a
// base is known, no host device is touched at all).
#include <array>
#include <cstdint>

namespace gx5t {

class Runtime;

// The program's register accesses: each is one failing action of the error
// trap (the host device may be missing or gone).
std::uint8_t PortIn(Runtime& rt, std::uint16_t address);
void PortOut(Runtime& rt, std::uint16_t address, std::uint8_t value);

class UartModel {
 public:
  explicit UartModel(Runtime& rt) : rt_(rt) {}

  static std::uint16_t BaseOfPort(int port);  // 0 for a port outside 1..4
  static int PortAtAddress(std::uint16_t address);  // 0 when none

  // Direct I/O port access (read and write one byte).
  std::uint8_t In(std::uint16_t address);
  void Out(std::uint16_t address, std::uint8_t value);

  // What the serial channel does to the UART when it opens and closes.
  void ProgramForOpen(int port, unsigned bits_per_second);
  void ProgramForClose(int port);
  // DTR and RTS of `port` off, on its device too, opening the device when
  // the program has not used it yet and it is there.
  void DropLines(int port);

 private:
  struct Registers {
    std::uint8_t dll = 12, dlm = 0, lcr = 0x07, mcr = 0, ier = 0;
  };
  void ApplyLines(int port);
  void ApplySpeed(int port);
  Runtime& rt_;
  std::array<Registers, 4> regs_{};
  std::array<bool, 4> device_opened_{};
};

}  // namespace gx5t
