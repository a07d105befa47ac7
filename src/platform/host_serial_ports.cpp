/*
 * Maps COM numbers to ports through two parallel tables, specs and port objects, both indexed by
 * number minus one. An empty port slot means not opened yet, so Port() fills it from the spec.
 */
#include "platform/host_serial_ports.h"

#include "platform/failure.h"
#include "platform/serial_port_factory.h"

namespace gx5t {

namespace {

void CheckNumber(int number) {
  if (number < 1 || number > 4) throw DeviceFailure(kDeviceUnavailable, "there is no COM" + std::to_string(number));
}

}  // namespace

HostSerialPorts::HostSerialPorts(Clock& clock) : clock_(clock) {
  for (int i = 0; i < 4; ++i) specs_[i] = "/dev/ttyS" + std::to_string(i);
}

HostSerialPorts::~HostSerialPorts() = default;

void HostSerialPorts::MapPort(int number, std::string spec) {
  CheckNumber(number);
  // Destroys a port already built, so a reference from Port() must not be used after this.
  ports_[number - 1].reset();
  specs_[number - 1] = std::move(spec);
}

SerialPort& HostSerialPorts::Port(int number) {
  CheckNumber(number);
  std::unique_ptr<SerialPort>& port = ports_[number - 1];
  if (!port) {
    // If opening throws, the slot stays empty and the next call tries again.
    port = OpenSerialPort(clock_, specs_[number - 1]);
    return *port;
  }
  return ReopenIfLost(*port);
}

bool HostSerialPorts::OpenIfPresent(int number) {
  // The range test comes first, so 5 gives false here where Port(5) throws.
  return number >= 1 && number <= 4 && OpenUnlessAbsent(*this, number);
}

void HostSerialPorts::DropAllLines() {
  for (auto& port : ports_)
    if (port) DropLinesQuietly(*port);
}

}  // namespace gx5t
