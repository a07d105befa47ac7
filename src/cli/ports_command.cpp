/*
 * Lists the machine's serial ports with the name that is best given to gx5t, and warns of what may
 * disturb them. A scan result goes through DescribePorts, which drops unusable ports, sorts the
 * rest, finds adapters that share a by-id name, and then picks stable names and warnings. The
 * report it returns is printed as text or as JSON by one of two formatters. StableNameOf looks a
 * device up in the same report.
 */
#include "cli/ports_command.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <sstream>
#include <tuple>

#include "cli/write_board.h"
#include "platform/command_line.h"
#include "platform/host_device_scan.h"

namespace gx5t {

namespace {

constexpr int kExitListed = 0;
constexpr int kExitDevice = exit_status::kDevice;
constexpr int kExitUsage = exit_status::kUsage;

// USB-serial bridges that brltty's udev rules have been seen to claim for
// braille displays built around them (Ubuntu 22.04 and others: "usbfs:
// interface 0 claimed by ch341 while 'brltty' sets config #1").
struct UsbId {
  const char* vendor;
  const char* product;
  const char* chip;
};
// Compared as exact strings, so the identifiers must be in lower case, as Linux gives them in
// sysfs.
constexpr UsbId kBrlttyClaims[] = {
    {"1a86", "7523", "CH340/CH341"},
    {"10c4", "ea60", "CP210x"},
    {"0403", "6001", "FT232R"},
};

// Both identifiers must match; a null pointer means the adapter is not in the table.
const char* BrlttyChip(const SerialDeviceInfo& d) {
  for (const UsbId& id : kBrlttyClaims)
    if (d.usb_vendor == id.vendor && d.usb_product == id.product) return id.chip;
  return nullptr;
}

// The serial core's port types (include/uapi/linux/serial_core.h).
std::string UartName(int type) {
  switch (type) {
    case 1: return "8250";
    case 2: return "16450";
    case 3: return "16550";
    case 4: return "16550A";
    default: return "type " + std::to_string(type);
  }
}

// An empty vendor identifier is what marks a port as not USB, and the USB branches below rely on
// it.
bool IsUsb(const SerialDeviceInfo& d) { return !d.usb_vendor.empty(); }

// "ttyUSB10" sorts after "ttyUSB9".
bool NaturalLess(const std::string& a, const std::string& b) {
  // Splits a name into its text, the number of trailing digits and the digits. "ttyUSB9" gives
  // ("ttyUSB", 1, "9") and "ttyUSB10" gives ("ttyUSB", 2, "10"), so 1 < 2 decides before the
  // digits are compared as text. Nothing is converted to an integer, so a long number cannot
  // overflow.
  auto split = [](const std::string& s) {
    std::size_t digits = s.size();
    while (digits > 0 && s[digits - 1] >= '0' && s[digits - 1] <= '9') --digits;
    std::string number = s.substr(digits);
    return std::make_tuple(s.substr(0, digits), number.size(), number);
  };
  return split(a) < split(b);
}

// What udev builds the by-id name from; adapters alike in all of it share one name.
std::string UdevIdentity(const SerialDeviceInfo& d) {
  // The line ends keep the fields apart; without them "ab" and "c" would make the same key as "a"
  // and "bc".
  return d.usb_vendor + '\n' + d.usb_product + '\n' + d.manufacturer + '\n' + d.product + '\n' + d.serial + '\n' +
         d.interface_number + '\n' + d.port_number;
}

// The missing node is tested first, since the access fields say nothing useful without one. A
// refusal shows the advice for its errno and ownership, or the system's own error text when there
// is no advice.
std::string AccessText(const SerialDeviceInfo& d) {
  if (!d.node_present) return "no device node " + d.node + " (the kernel has the port, /dev has no node for it)";
  if (d.may_open) return "read and write";
  const std::string advice = DeviceAccessAdvice(d.access_errno, d.ownership);
  return "refused: " + (advice.empty() ? std::string(std::strerror(d.access_errno)) : advice);
}

// Skips empty parts together with their separator, so an unknown manufacturer or bus leaves no
// stray comma or double space.
std::string JoinNonEmpty(std::initializer_list<std::string> parts, const char* separator) {
  std::string out;
  for (const std::string& p : parts) {
    if (p.empty()) continue;
    if (!out.empty()) out += separator;
    out += p;
  }
  return out;
}

// A USB adapter reads like "USB 1a86:7523 USB Serial, no serial number"; the missing serial number
// is spelled out because the by-id name then cannot tell two such adapters apart. For other ports
// a UART type of 0 or below is left out.
std::string DescribeHardware(const SerialDeviceInfo& d) {
  if (IsUsb(d)) {
    return JoinNonEmpty({"USB " + d.usb_vendor + ":" + d.usb_product, d.manufacturer, d.product}, " ") +
           (d.serial.empty() ? ", no serial number" : ", serial number " + d.serial);
  }
  return JoinNonEmpty({d.bus, d.uart_type > 0 ? "UART " + UartName(d.uart_type) : ""}, ", ");
}

// Unlike the function of this name in cli/json.cpp, this one passes bytes from 7Fh up unchanged,
// so UTF-8 in a product name stays readable. The loop variable is unsigned, so such bytes do not
// fall under the 0x20 test.
std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string JsonList(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + JsonString(items[i]);
  return out + "]";
}

const char* JsonBool(bool b) { return b ? "true" : "false"; }

const char* kUsage =
    "usage: gx5t ports [--json] [--root DIR]\n"
    "\n"
    "Lists the serial ports of this machine with their stable names (give one to\n"
    "gx5t as --port N=NAME), driver, USB adapter and serial number, and whether\n"
    "this user may open them.\n"
    "\n"
    "  --json      one JSON object instead of the text listing\n"
    "  --root DIR  read DIR/sys, DIR/dev and DIR/proc instead of the machine's own\n";

}  // namespace

// A type of 0 is the serial core's mark for a port with no known UART, and a negative one means
// that no type was read. Only in the second case do the bus and the driver decide.
bool IsUsablePort(const SerialDeviceInfo& d) {
  if (d.uart_type >= 0) return d.uart_type != 0;
  // Without a type file: the 8250 driver's own platform device carries only
  // the placeholder ports it registers in advance.
  return !(d.bus == "platform" && d.driver == "serial8250");
}

// The steps depend on their order: filter, sort, group the adapters that are alike, then name and
// warn, because the names need to know which by-id links are shared.
PortsReport DescribePorts(const SerialScan& scan) {
  PortsReport report;
  for (const SerialDeviceInfo& d : scan.devices)
    if (IsUsablePort(d)) report.ports.push_back(PortEntry{d, "", {}, "", {}});
  std::sort(report.ports.begin(), report.ports.end(),
            [](const PortEntry& a, const PortEntry& b) { return NaturalLess(a.device.name, b.device.name); });

  // Holds pointers into report.ports, so that vector must not be sorted, grown or shrunk from here
  // on.
  std::map<std::string, std::vector<PortEntry*>> alike;
  for (PortEntry& p : report.ports)
    if (IsUsb(p.device)) alike[UdevIdentity(p.device)].push_back(&p);
  for (auto& [identity, group] : alike) {
    // An adapter with no twin keeps its own links and an empty same_id_as, which the loop below
    // reads as "not shared".
    if (group.size() < 2) continue;
    // udev points the one name at whichever came last: every member of the
    // group shows the name, none of them owns it.
    std::vector<std::string> links;
    // Gathers the links of the whole group without duplicates, since the scan may have found the
    // shared link at one member only.
    for (PortEntry* p : group) links.insert(links.end(), p->device.by_id.begin(), p->device.by_id.end());
    std::sort(links.begin(), links.end());
    links.erase(std::unique(links.begin(), links.end()), links.end());
    for (PortEntry* p : group) {
      p->device.by_id = links;
      for (PortEntry* other : group)
        if (other != p) p->same_id_as.push_back(other->device.node);
    }
  }

  for (PortEntry& p : report.ports) {
    const SerialDeviceInfo& d = p.device;
    // By-id comes first because it follows the adapter to another socket, but only while it is not
    // shared. By-path is next and follows the socket; the plain node is the last resort, as its
    // number can change with the plugging order.
    if (p.same_id_as.empty() && !d.by_id.empty())
      p.stable_name = d.by_id.front();
    else if (!d.by_path.empty())
      p.stable_name = d.by_path.front();
    else
      p.stable_name = d.node;
    p.access = AccessText(d);
    // Two adapters with a serial number can still land here when both carry the same one, so the
    // text names the cause that applies.
    if (!p.same_id_as.empty()) {
      std::string others;
      for (const std::string& n : p.same_id_as) others += (others.empty() ? "" : ", ") + n;
      p.warnings.push_back("the by-id name is shared with " + others +
                           (d.serial.empty() ? " (adapters without a serial number)" : " (the same serial number)") +
                           " and names whichever was plugged in last; " +
                           (d.by_path.empty() ? "there is no by-path name either, so use the node while the plugging "
                                                "order stays the same"
                                              : "the by-path name stays with the USB socket"));
    }
    // The mild form of the warning above, for an adapter that is alone now. The test of same_id_as
    // keeps a port from getting both.
    if (p.same_id_as.empty() && IsUsb(d) && d.serial.empty() && !d.by_id.empty()) {
      p.warnings.push_back(
          "no serial number: a second adapter of this kind would get the same by-id name; the by-path name stays "
          "with the USB socket");
    }
    // Depends on the udev rules and not on a running brltty, since the rules are what claims the
    // adapter when it is plugged in.
    if (scan.brltty.udev_rules && IsUsb(d)) {
      if (const char* chip = BrlttyChip(d))
        p.warnings.push_back(std::string("brltty may take this ") + chip +
                             " adapter for a braille display, and the port then vanishes a moment after it appears");
    }
    // Either sign is enough: the driver name, or the ttyACM name when the driver is not given as
    // cdc_acm.
    if (scan.modem_manager.running && (d.driver == "cdc_acm" || d.name.starts_with("ttyACM")))
      p.warnings.push_back("ModemManager may send AT commands to this port in the first seconds after it appears");
  }

  if (report.ports.empty()) report.notes.push_back("No serial ports found.");
  // At most one note for each program, the more serious state first: rules in force hide the
  // weaker note that brltty is running.
  if (scan.brltty.udev_rules) {
    report.notes.push_back(
        "brltty's udev rules are in force: they take some common USB-serial adapters (CH340/CH341 1a86:7523, "
        "CP210x 10c4:ea60, FT232R 0403:6001) for braille displays, and the ttyUSB port disappears a moment after "
        "it appears (dmesg: \"interface 0 claimed by ... while 'brltty' sets config\"). Without a braille "
        "display: sudo apt-get remove brltty");
  } else if (scan.brltty.running) {
    report.notes.push_back("brltty is running: a braille display set up on a serial port keeps that port busy.");
  }
  if (scan.modem_manager.running) {
    report.notes.push_back(
        "ModemManager is running: it probes new ports (ttyACM above all) with AT commands for some seconds after "
        "they appear, which can upset a board. For the bench: sudo systemctl stop ModemManager, or mark the "
        "adapter with ENV{ID_MM_DEVICE_IGNORE}=\"1\" in a udev rule.");
  } else if (scan.modem_manager.installed) {
    report.notes.push_back(
        "ModemManager is installed but not running; when it runs it probes new ports (ttyACM above all) with AT "
        "commands.");
  }
  // Left out when the list is empty, as there would be no name to give.
  if (!report.ports.empty())
    report.notes.push_back("Give gx5t a port by its stable name: gx5t --port 1=NAME CONFIG.CFG");
  return report;
}

std::string StableNameOf(const PortsReport& report, const std::string& device, const std::string& real_path) {
  const auto among = [](const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  // Where the name leads first: a by-id name that adapters alike share is
  // listed with each of them but leads to one.
  for (const PortEntry& p : report.ports)
    if (device == p.device.node || real_path == p.device.node) return p.stable_name;
  // The second pass serves a link that is listed but was not resolved to a listed node. For a
  // shared by-id name it takes the first member in port order. An empty result means the device is
  // not in the report.
  for (const PortEntry& p : report.ports)
    if (among(p.device.by_path, device) || among(p.device.by_id, device)) return p.stable_name;
  return "";
}

// One block for each port, with the indented labels padded to the same column, then the notes.
std::string FormatPortsText(const PortsReport& report) {
  std::ostringstream out;
  for (const PortEntry& p : report.ports) {
    const SerialDeviceInfo& d = p.device;
    out << d.node << "  " << JoinNonEmpty({d.driver, DescribeHardware(d)}, ", ") << "\n";
    out << "    stable name  " << p.stable_name << "\n";
    for (const std::string& link : d.by_id) out << "    by-id        " << link << "\n";
    for (const std::string& link : d.by_path) out << "    by-path      " << link << "\n";
    if (d.console) out << "    console      the system console: the kernel writes here; never a board's port\n";
    out << "    access       " << p.access << "\n";
    for (const std::string& w : p.warnings) out << "    warning      " << w << "\n";
  }
  // A blank line sets each note off from what stands before it; with no ports the note is the
  // first output and gets none.
  for (const std::string& note : report.notes) out << (report.ports.empty() ? "" : "\n") << note << "\n";
  return out.str();
}

// Prints the whole report as one object on one line. All text goes through JsonString, and the
// numbers and literals are written directly.
std::string FormatPortsJson(const PortsReport& report, const SerialScan& scan) {
  std::ostringstream out;
  out << "{\"ports\":[";
  for (std::size_t i = 0; i < report.ports.size(); ++i) {
    const PortEntry& p = report.ports[i];
    const SerialDeviceInfo& d = p.device;
    // A UART type that was not read becomes null, so a reader can tell it from type 0.
    out << (i ? "," : "") << "{\"device\":" << JsonString(d.node) << ",\"name\":" << JsonString(d.name)
        << ",\"console\":" << JsonBool(d.console)
        << ",\"driver\":" << JsonString(d.driver) << ",\"bus\":" << JsonString(d.bus) << ",\"uart_type\":"
        << (d.uart_type >= 0 ? std::to_string(d.uart_type) : "null") << ",\"usb\":";
    if (IsUsb(d)) {
      // A missing serial number is null, while the other fields stay empty strings.
      out << "{\"vendor\":" << JsonString(d.usb_vendor) << ",\"product\":" << JsonString(d.usb_product)
          << ",\"manufacturer\":" << JsonString(d.manufacturer) << ",\"product_name\":" << JsonString(d.product)
          << ",\"serial\":" << (d.serial.empty() ? "null" : JsonString(d.serial))
          << ",\"interface\":" << JsonString(d.interface_number) << ",\"port\":" << JsonString(d.port_number) << "}";
    } else {
      out << "null";
    }
    // A port without a device node is reported as not openable, whatever the scan left in
    // may_open.
    out << ",\"by_id\":" << JsonList(d.by_id) << ",\"by_path\":" << JsonList(d.by_path)
        << ",\"stable\":" << JsonString(p.stable_name) << ",\"by_id_shared_with\":" << JsonList(p.same_id_as)
        << ",\"may_open\":" << JsonBool(d.node_present && d.may_open) << ",\"access\":" << JsonString(p.access)
        << ",\"warnings\":" << JsonList(p.warnings) << "}";
  }
  out << "],\"brltty\":{\"installed\":" << JsonBool(scan.brltty.installed)
      << ",\"running\":" << JsonBool(scan.brltty.running) << ",\"udev_rules\":" << JsonBool(scan.brltty.udev_rules)
      << "},\"modem_manager\":{\"installed\":" << JsonBool(scan.modem_manager.installed)
      << ",\"running\":" << JsonBool(scan.modem_manager.running) << "},\"notes\":" << JsonList(report.notes)
      << "}\n";
  return out.str();
}

// Takes its streams as parameters, so a caller can collect the output. Finding no port still
// counts as success; only a scan that reports an error gives the device status.
int RunPortsCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const CommandLine line = ParseCommandLine(args, {{"json", false}, {"root", true}, {"help", false, 'h'}});
  // Each check runs only while no error is set, so the first problem found is the one reported.
  // Errors are handled before --help, and both before the machine is scanned.
  std::string error = line.error;
  if (error.empty() && !line.operands.empty()) error = "unknown argument: " + line.operands[0];
  if (error.empty() && line.Has("root") && line.Last("root").empty()) error = "--root needs a directory";
  if (!error.empty()) {
    err << "gx5t ports: " << error << "\n\n" << kUsage;
    return kExitUsage;
  }
  if (line.Has("help")) {
    out << kUsage;
    return kExitListed;
  }
  const bool json = line.Has("json");
  const std::string root = line.Last("root", "/");
  SerialScan scan = ScanSerialDevices(root);
  if (!scan.error.empty()) {
    err << "gx5t ports: " << scan.error << "\n";
    return kExitDevice;
  }
  PortsReport report = DescribePorts(scan);
  out << (json ? FormatPortsJson(report, scan) : FormatPortsText(report));
  out.flush();
  return kExitListed;
}

int RunPortsCommand(const std::vector<std::string>& args) { return RunPortsCommand(args, std::cout, std::cerr); }

}  // namespace gx5t
