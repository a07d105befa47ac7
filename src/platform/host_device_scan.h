#pragma once
// Reads the serial devices of the machine from sysfs, /dev and /proc.
//
// `root` is the directory under which /sys, /dev, /proc, /etc, /lib and
// /usr are found: "/" for the machine itself, a fake tree in tests. Links
// inside the tree are followed as the kernel and udev make them (relative),
// so a fake tree stays inside its root.
//
// A tty is listed when /sys/class/tty/NAME/device exists; virtual consoles
// and pseudo-terminals have none. Nothing is filtered here: a placeholder
// ttyS port without a UART is reported with its type 0.
#include <string>

#include "platform/serial_devices.h"

namespace gx5t {

SerialScan ScanSerialDevices(const std::string& root);

// The ttys alone, as ScanSerialDevices lists them, without what it learns
// of the programs that may grab them (brltty, ModemManager): reading every
// process and the udev rules is most of the scan's time, and the ttys and
// their links are all that a stable name needs.
SerialScan ScanSerialTtys(const std::string& root);

// True when `node` (/dev/NAME, links resolved) is a tty that
// ScanSerialDevices lists: one with /sys/class/tty/NAME/device. A
// pseudo-terminal is not, so a caller that only wants what the scan says
// of one device can do without the scan.
bool IsListedSerialDevice(const std::string& root, const std::string& node);

// The owner, group and mode of the node at `path`; empty when it cannot be
// read.
NodeOwnership ReadNodeOwnership(const std::string& path);

}  // namespace gx5t
