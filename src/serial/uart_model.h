#pragma once
// The 8250/16450 registers that the program touches, kept per COM port and
// mapped onto the host serial port: MCR bit 0 is DTR, bit 1 RTS; a divisor
// written into DLL while LCR bit 7 (DLAB) is set sets the speed 115200 / DLL.
// Addresses follow the port table: COM1 3F8h, COM2 2F8h, COM3 3220h,
// COM4 3228h. An address that belongs to no port is never touched.
#include <array>
#include <cstdint>

namespace gx5t {

class App;

class UartModel {
 public:
  explicit UartModel(App& app) : app_(app) {}

  static std::uint16_t BaseOfPort(int port);  // 0 for a port outside 1..4
  static int PortAtAddress(std::uint16_t address);  // 0 when none

  // Direct I/O port access (read and write one byte).
  std::uint8_t In(std::uint16_t address);
  void Out(std::uint16_t address, std::uint8_t value);

  // What the serial channel does to the UART when it opens and closes.
  void ProgramForOpen(int port, unsigned bits_per_second);
  void ProgramForClose(int port);

 private:
  struct Registers {
    std::uint8_t dll = 12, dlm = 0, lcr = 0x07, mcr = 0, ier = 0;
  };
  void ApplyLines(int port);
  void ApplySpeed(int port);
  App& app_;
  std::array<Registers, 4> regs_{};
};

}  // namespace gx5t
