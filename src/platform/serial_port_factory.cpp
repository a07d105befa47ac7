/*
 * Picks the kind of port by trying the table's rows in order and calls the opener of the row that
 * matched.
 */
#include "platform/serial_port_factory.h"

#include "platform/host_serial.h"
#include "platform/rfc2217_port.h"

namespace gx5t {

namespace {

// Gives each kind an opener of the same function type, so the table can hold it.
template <class Port>
std::unique_ptr<SerialPort> Open(Clock& clock, const std::string& spec) {
  return std::make_unique<Port>(clock, spec);
}

bool AnyPath(const std::string&) { return true; }

// In order: the first kind that takes a port name serves it.
const SerialPortKind kKinds[] = {
    {"rfc2217", false, IsRfc2217Address, Open<Rfc2217Port>},
    {"tty", true, AnyPath, Open<HostSerialPort>},
};

}  // namespace

const SerialPortKind& KindOfPort(const std::string& spec) {
  for (const SerialPortKind& kind : kKinds)
    if (kind.takes(spec)) return kind;
  // AnyPath in the last row takes every name, so the loop returns first.
  return kKinds[std::size(kKinds) - 1];
}

std::unique_ptr<SerialPort> OpenSerialPort(Clock& clock, const std::string& spec) {
  return KindOfPort(spec).open(clock, spec);
}

}  // namespace gx5t
