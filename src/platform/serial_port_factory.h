#pragma once
// The one place that knows the kinds of serial port the host offers: a
// port name (what `--port N=` gives) goes in, an open SerialPort comes out.
//   rfc2217://HOST:PORT          a port on a network serial server (Rfc2217Port)
//   anything else, as a path     a tty: /dev/ttyUSB0, a /dev/serial/by-id
//                                link, a pseudo-terminal (HostSerialPort)
// A new kind is one more SerialPort implementation and one more row in the
// table of kinds (serial_port_factory.cpp).
#include <memory>
#include <string>

#include "platform/serial_port.h"

namespace gx5t {

class Clock;

struct SerialPortKind {
  const char* name;  // "tty", "rfc2217"
  // The name is a device node of this machine, which `gx5t
  // ports` lists and which may have a stable name.
  bool device_node;
  bool (*takes)(const std::string& spec);
  std::unique_ptr<SerialPort> (*open)(Clock& clock, const std::string& spec);
};

// The kind that serves `spec`; a tty takes whatever no other kind takes.
const SerialPortKind& KindOfPort(const std::string& spec);

// Opens the port that `spec` names and sets it up (both lines low, 9600
// bit/s); throws Failure (68; DeviceAbsent when nothing is there at all).
std::unique_ptr<SerialPort> OpenSerialPort(Clock& clock, const std::string& spec);

}  // namespace gx5t
