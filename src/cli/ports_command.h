#pragma once
// gx5t ports: the serial devices of the machine, each with the names that
// stay the same across reboots and re-plugging, its driver and adapter, and
// whether this user may open it.
//
//   gx5t ports [--json] [--root DIR]
//
// --root DIR scans DIR/sys, DIR/dev and DIR/proc instead of the machine's
// own (for tests). Exit status 0 when the list was made (also when empty),
// 6 when the kernel's tty class cannot be read, 64 for a usage error.
#include <iosfwd>
#include <string>
#include <vector>

#include "platform/serial_devices.h"

namespace gx5t {

// One device of the listing.
struct PortEntry {
  SerialDeviceInfo device;
  // The name to give to --port: the by-id link when it names this adapter
  // alone, else the by-path link (the same socket), else the node.
  std::string stable_name;
  // Other listed nodes whose adapters look the same to udev (same vendor,
  // product, strings, serial number, interface and port), so that their
  // by-id name is one name for all of them.
  std::vector<std::string> same_id_as;
  std::string access;  // "read and write", or what stands in the way and what to do
  std::vector<std::string> warnings;
};

struct PortsReport {
  std::vector<PortEntry> ports;
  std::vector<std::string> notes;  // about the machine, after the list
};

// Whether a tty is a serial port someone could use: ttyS placeholders that
// the 8250 driver registers without a UART behind them are not.
bool IsUsablePort(const SerialDeviceInfo& device);

PortsReport DescribePorts(const SerialScan& scan);
// The stable name of the port that `device` names (its node, one of its
// links, or `real_path`, where the device's links lead), by the listing's
// rule; "" when the listing holds no such port (a pseudo-terminal, a
// network port).
std::string StableNameOf(const PortsReport& report, const std::string& device, const std::string& real_path);
std::string FormatPortsText(const PortsReport& report);
std::string FormatPortsJson(const PortsReport& report, const SerialScan& scan);

int RunPortsCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
// The same on stdout and stderr.
int RunPortsCommand(const std::vector<std::string>& args);

}  // namespace gx5t
