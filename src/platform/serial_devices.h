#pragma once
// What the machine says about its serial devices: one record per tty that
// the kernel ties to a device, as read from sysfs and /dev, and the state of
// the two programs known to take such devices away from their users. Plain
// values, so that the listing can be built and tested without a machine.
#include <string>
#include <vector>

#include "platform/device_access.h"

namespace gx5t {

struct SerialDeviceInfo {
  std::string name;  // kernel name: "ttyUSB0"
  std::string node;  // "/dev/ttyUSB0", as the user names it
  bool console = false;  // the kernel's console goes to it: never a board's port

  bool node_present = false;  // the /dev node exists
  bool may_open = false;      // read and write access for this user
  int access_errno = 0;       // why not, when present and refused
  NodeOwnership ownership;    // who may open the node

  std::vector<std::string> by_id;    // "/dev/serial/by-id/..." links to the node
  std::vector<std::string> by_path;  // "/dev/serial/by-path/..." links to the node

  // The device behind the tty. A port of the serial core's own bus
  // ("serial-base", kernels from 6.5 on) is described by the controller
  // above it instead, so that a PC's COM1 reads "pnp", "serial".
  std::string bus;     // "usb-serial", "usb", "pnp", "pci", "platform", "amba", ...
  std::string driver;  // "ftdi_sio", "cdc_acm", "serial", "serial8250", ...
  // The serial core's port type (/sys/class/tty/NAME/type): 0 means that no
  // UART answers at the port's address; -1 when the tty has no such file.
  int uart_type = -1;

  // USB adapters only (empty otherwise): the USB device and interface.
  std::string usb_vendor;   // idVendor, four hex digits: "0403"
  std::string usb_product;  // idProduct: "6001"
  std::string manufacturer;
  std::string product;
  std::string serial;            // "" when the adapter has no serial number
  std::string interface_number;  // bInterfaceNumber: "00"
  std::string port_number;       // usb-serial port on a multi-port chip: "0"
};

// A program that may grab serial devices.
struct GrabberState {
  bool installed = false;   // its program file is there
  bool running = false;     // a process of that name runs
  bool udev_rules = false;  // brltty: its udev rules are in force (not masked)
};

struct SerialScan {
  std::vector<SerialDeviceInfo> devices;  // every tty with a device, unfiltered
  GrabberState brltty;
  GrabberState modem_manager;
  std::string error;  // non-empty when the tty class could not be read
};

}  // namespace gx5t
