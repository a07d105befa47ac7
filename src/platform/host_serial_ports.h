#pragma once
// COM1 to COM4 of the host: /dev/ttyS0 to /dev/ttyS3 unless the program's
// --port N=SPEC option names another port (a USB adapter's tty, a
// /dev/serial/by-id link, a pseudo-terminal, rfc2217://HOST:PORT). Each
// port is built by OpenSerialPort at its first use and held for the run;
// one whose device was lost is opened afresh at its next use
// (ReopenIfLost), as the same object, so whoever holds it keeps a valid one.
#include <array>
#include <memory>
#include <string>

#include "platform/serial_port.h"

namespace gx5t {

class Clock;

class HostSerialPorts : public SerialPorts {
 public:
  explicit HostSerialPorts(Clock& clock);
  ~HostSerialPorts() override;

  // Serves COM`number` (1..4) from `spec`; takes effect at the first use.
  void MapPort(int number, std::string spec);
  // The port name COM`number` is served from.
  const std::string& DevicePath(int number) const { return specs_.at(number - 1); }

  SerialPort& Port(int number) override;
  // Absent: the opening found nothing there (DeviceAbsent).
  bool OpenIfPresent(int number) override;
  void DropAllLines() override;

 private:
  Clock& clock_;
  std::array<std::string, 4> specs_;
  std::array<std::unique_ptr<SerialPort>, 4> ports_;
};

}  // namespace gx5t
