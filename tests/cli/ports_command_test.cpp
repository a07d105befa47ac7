/*
 * Tests the serial port listing from device tree to printed text, on made-up machines built in a
 * temporary directory. FakeMachine writes the sysfs, /dev and /proc entries; its root goes to
 * ScanSerialDevices, or through --root to RunPortsCommand. DescribePorts turns a scan into the
 * report with stable names, access texts and warnings. Where a rule depends on a few fields, the
 * tests fill SerialDeviceInfo by hand and need no tree. A tree has to be filled before the scan
 * that is to see it.
 */
#include "cli/ports_command.h"
#include "platform/host_console.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>

#include "platform/host_device_scan.h"
#include "support/test_files.h"

namespace gx5t {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// A machine's sysfs, /dev and /proc in a temporary directory, laid out as
// the kernel and udev lay them out, links relative as theirs are.
class FakeMachine {
 public:
  // An empty sys/class/tty is what makes a machine without ports: the scan then succeeds with no
  // devices. Without the directory, RunPortsCommand exits with 6, as the last test checks on a
  // bare TempDir.
  FakeMachine() { Dir("sys/class/tty"); }
  const std::string& root() const { return dir_.path(); }

  // A USB-serial adapter (ftdi_sio, ch341, cp210x): tty -> port device on
  // the usb-serial bus -> USB interface -> USB device.
  void AddUsbSerial(const std::string& name, const std::string& usb_path, const std::string& vendor,
                    const std::string& product, const std::string& manufacturer, const std::string& product_name,
                    const std::string& serial, const std::string& driver) {
    std::string usb = UsbDevice(usb_path, vendor, product, manufacturer, product_name, serial);
    // For usb_path "1-1" this gives ".../usb1/1-1/1-1:1.0", the kernel's name for configuration 1,
    // interface 0 of that device.
    std::string interface = usb + "/" + usb_path + ":1.0";
    Write(interface + "/bInterfaceNumber", "00\n");
    std::string port = interface + "/" + name;
    // The file belongs to the port device, a level that AddAcm does not have; a cdc_acm port
    // therefore scans with an empty port_number.
    Write(port + "/port_number", "0\n");
    Bus(port, "usb-serial", driver);
    Tty(name, port);
  }

  // A CDC ACM device: the tty hangs off the USB interface itself.
  void AddAcm(const std::string& name, const std::string& usb_path, const std::string& vendor,
              const std::string& product, const std::string& manufacturer, const std::string& product_name,
              const std::string& serial) {
    std::string usb = UsbDevice(usb_path, vendor, product, manufacturer, product_name, serial);
    std::string interface = usb + "/" + usb_path + ":1.0";
    Write(interface + "/bInterfaceNumber", "00\n");
    // Bus and driver sit on the interface, while the USB device above it has a "usb" driver of its
    // own. The scan has to take the nearer one to report cdc_acm.
    Bus(interface, "usb", "cdc_acm");
    Tty(name, interface);
  }

  // A motherboard UART as kernels from 6.5 on show it: the tty's device is
  // a serial-base port under a serial-base controller under the PnP device.
  void AddPnpUart(const std::string& name, const std::string& pnp_id, int type) {
    std::string pnp = "sys/devices/pnp0/" + pnp_id;
    Bus(pnp, "pnp", "serial");
    // For "00:01" the chain is 00:01, then 00:01:0, then 00:01:0.0, each with its own bus and
    // driver links. The scan must climb past both serial-base levels to reach "pnp" and "serial".
    Bus(pnp + "/" + pnp_id + ":0", "serial-base", "ctrl");
    Bus(pnp + "/" + pnp_id + ":0/" + pnp_id + ":0.0", "serial-base", "port");
    Tty(name, pnp + "/" + pnp_id + ":0/" + pnp_id + ":0.0", type);
  }

  // The 8250 driver's ports registered in advance, without a UART. With
  // `serial_base`, in the newer layout; without, the tty's device is the
  // platform device itself (older kernels). `type` < 0: no type file.
  void AddPlaceholderUart(const std::string& name, int type, bool serial_base) {
    // All placeholders hang off this one device, so calling this for ttyS1, ttyS2 and ttyS3 sets
    // up the same links again; Link lets the repeats pass.
    std::string platform = "sys/devices/platform/serial8250";
    Bus(platform, "platform", "serial8250");
    std::string device = platform;
    if (serial_base) {
      Bus(platform + "/serial8250:0", "serial-base", "ctrl");
      // The number after "ttyS" becomes the port's: "ttyS1" gives serial8250:0.1. The name must
      // have at least four characters, or substr throws.
      device = platform + "/serial8250:0/serial8250:0." + name.substr(4);
      Bus(device, "serial-base", "port");
    }
    Tty(name, device, type);
  }

  // A virtual console: a tty without a device.
  void AddVirtualTty(const std::string& name) {
    // There is no "device" link here, unlike in Tty, and that is what keeps the console out of a
    // scan. Its /dev node does exist, so a missing node cannot be the reason.
    std::string tty = "sys/devices/virtual/tty/" + name;
    Write(tty + "/dev", "4:1\n");
    Link("sys/class/tty/" + name, tty);
    Write("dev/" + name, "");
  }

  // The node is an ordinary empty file owned by the user running the tests, so that user can open
  // it unless a test changes its mode. A device added without this call is known to sysfs but has
  // no node.
  void Node(const std::string& name) { Write("dev/" + name, ""); }
  void ById(const std::string& link, const std::string& name) { Link("dev/serial/by-id/" + link, "dev/" + name); }
  void ByPath(const std::string& link, const std::string& name) { Link("dev/serial/by-path/" + link, "dev/" + name); }
  void Process(int pid, const std::string& comm) { Write("proc/" + std::to_string(pid) + "/comm", comm + "\n"); }
  // Callers write into directories that do not exist yet (UsbDevice starts with idVendor), so this
  // relies on TempDir::Write to create the parents.
  void Write(const std::string& relative, const std::string& content) { dir_.Write(relative, content); }
  // The link is absolute, unlike those made by Link, and leads out of the temporary tree to the
  // host's own /dev/null. The name must not exist yet, as create_symlink throws on an existing
  // one.
  void MaskWithDevNull(const std::string& relative) {
    Dir(fs::path(relative).parent_path().string());
    fs::create_symlink("/dev/null", At(relative));
  }

 private:
  // The argument must not begin with a slash: joining an absolute path replaces the root, and the
  // result would point into the real machine's file system.
  fs::path At(const std::string& relative) const { return fs::path(root()) / relative; }
  void Dir(const std::string& relative) { fs::create_directories(At(relative)); }
  // A relative link; a sysfs target directory is made when missing, a /dev
  // node is left as it is (present or not).
  void Link(const std::string& link, const std::string& target) {
    Dir(fs::path(link).parent_path().string());
    // A by-id link may be made before its node, or without one, and then dangles. Creating the
    // target here would put a directory where the node should be.
    if (!target.starts_with("dev/")) Dir(target);
    // The first link under a name stays and later targets are ignored. Without this check the
    // second placeholder port would make create_symlink throw, since its platform device already
    // has a subsystem link.
    if (fs::is_symlink(At(link))) return;  // several devices on one bus
    // The path is taken from the directory holding the link, because that is where a relative link
    // is resolved from. For dev/serial/by-id/X and dev/ttyUSB0 it is "../../ttyUSB0", which stays
    // inside the tree wherever the root is.
    fs::create_symlink(fs::relative(At(target), At(link).parent_path()), At(link));
  }
  // The names of the bus and the driver are stored nowhere but in the last component of the two
  // link targets, such as sys/bus/usb/drivers/cdc_acm.
  void Bus(const std::string& device, const std::string& bus, const std::string& driver) {
    Dir(device);
    Link(device + "/subsystem", "sys/bus/" + bus);
    Link(device + "/driver", "sys/bus/" + bus + "/drivers/" + driver);
  }
  // Makes the tty directory below its device and joins the two both ways: "device" leads from the
  // tty back to the hardware, and the sys/class/tty entry leads to the tty. A negative type leaves
  // the type file out, which the scan reports as uart_type -1; 0 is written and means something
  // else, a port without a UART.
  void Tty(const std::string& name, const std::string& device, int type = -1) {
    std::string tty = device + "/tty/" + name;
    Write(tty + "/dev", "188:0\n");
    if (type >= 0) Write(tty + "/type", std::to_string(type) + "\n");
    Link(tty + "/device", device);
    Link("sys/class/tty/" + name, tty);
  }
  // Returns the device's path relative to the root, for the caller to put the interface under. An
  // empty manufacturer or serial leaves its file out, as for a device that has no such string; the
  // product file is written in every case.
  std::string UsbDevice(const std::string& usb_path, const std::string& vendor, const std::string& product,
                        const std::string& manufacturer, const std::string& product_name, const std::string& serial) {
    std::string usb = "sys/devices/pci0000:00/0000:00:14.0/usb1/" + usb_path;
    Write(usb + "/idVendor", vendor + "\n");
    Write(usb + "/idProduct", product + "\n");
    if (!manufacturer.empty()) Write(usb + "/manufacturer", manufacturer + "\n");
    Write(usb + "/product", product_name + "\n");
    if (!serial.empty()) Write(usb + "/serial", serial + "\n");
    Bus(usb, "usb", "usb");
    return usb;
  }

  TempDir dir_;
};

// The bench the listing is for: an FTDI adapter with a serial number, two
// CH340 adapters without one (udev's single by-id link points at the one
// plugged in last), an Arduino on cdc_acm, the PC's COM1 and the 8250
// driver's placeholder ports, a virtual console.
void BuildBench(FakeMachine& m) {
  m.AddUsbSerial("ttyUSB0", "1-1", "0403", "6001", "FTDI", "FT232R USB UART", "A1234XYZ", "ftdi_sio");
  m.AddUsbSerial("ttyUSB1", "1-2", "1a86", "7523", "", "USB2.0-Serial", "", "ch341");
  m.AddUsbSerial("ttyUSB2", "1-3", "1a86", "7523", "", "USB2.0-Serial", "", "ch341");
  m.AddAcm("ttyACM0", "1-4", "2341", "0043", "Arduino (www.arduino.cc)", "Arduino Uno", "7593231373035120E1A1");
  m.AddPnpUart("ttyS0", "00:01", 4);
  // Type 0 with the newer layout: these three are found by the scan but dropped from the listing,
  // so the bench has eight scanned devices and five listed ports.
  for (std::string name : {"ttyS1", "ttyS2", "ttyS3"}) m.AddPlaceholderUart(name, 0, true);
  m.AddVirtualTty("tty1");
  // The virtual console is not in this list because AddVirtualTty has written its node already.
  for (std::string name : {"ttyUSB0", "ttyUSB1", "ttyUSB2", "ttyACM0", "ttyS0", "ttyS1", "ttyS2", "ttyS3"}) m.Node(name);
  m.ById("usb-FTDI_FT232R_USB_UART_A1234XYZ-if00-port0", "ttyUSB0");
  // The two CH340s have the same udev name, and a directory holds one link of a name. ttyUSB1 is
  // therefore left without a by-id link of its own.
  m.ById("usb-1a86_USB2.0-Serial-if00-port0", "ttyUSB2");
  m.ById("usb-Arduino__www.arduino.cc__Arduino_Uno_7593231373035120E1A1-if00", "ttyACM0");
  // The socket in each by-path name matches the USB path given above: "1-1" is usb-0:1, "1-2" is
  // usb-0:2. The cdc_acm name lacks "-port0", having no usb-serial port level.
  m.ByPath("pci-0000:00:14.0-usb-0:1:1.0-port0", "ttyUSB0");
  m.ByPath("pci-0000:00:14.0-usb-0:2:1.0-port0", "ttyUSB1");
  m.ByPath("pci-0000:00:14.0-usb-0:3:1.0-port0", "ttyUSB2");
  m.ByPath("pci-0000:00:14.0-usb-0:4:1.0", "ttyACM0");
}

// The pointer leads into the report and is valid as long as that report is, so do not pass a
// temporary. The tests dereference the result directly, so a name must be one the report lists.
const PortEntry* Find(const PortsReport& report, const std::string& name) {
  for (const PortEntry& p : report.ports)
    if (p.device.name == name) return &p;
  return nullptr;
}

TEST(ScanSerialDevices, ReadsDriverAdapterAndLinksFromAFakeTree) {
  FakeMachine m;
  BuildBench(m);
  SerialScan scan = ScanSerialDevices(m.root());
  ASSERT_EQ(scan.error, "");
  std::vector<std::string> names;
  for (const SerialDeviceInfo& d : scan.devices) names.push_back(d.name);
  // The virtual console has no device and is not read at all; the
  // placeholders are read and left for the listing to judge.
  EXPECT_EQ(names, (std::vector<std::string>{"ttyACM0", "ttyS0", "ttyS1", "ttyS2", "ttyS3", "ttyUSB0", "ttyUSB1",
                                             "ttyUSB2"}));

  // The indexes follow the name order checked just above: 0 is ttyACM0, 1 is ttyS0, 2 is ttyS1, 5
  // to 7 are ttyUSB0 to ttyUSB2. A device added to BuildBench can shift them.
  const SerialDeviceInfo& ftdi = scan.devices[5];
  // Paths are reported as the machine itself would name them, without the temporary root in front;
  // the links below follow the same rule.
  EXPECT_EQ(ftdi.node, "/dev/ttyUSB0");
  EXPECT_EQ(ftdi.bus, "usb-serial");
  EXPECT_EQ(ftdi.driver, "ftdi_sio");
  EXPECT_EQ(ftdi.usb_vendor + ":" + ftdi.usb_product, "0403:6001");
  EXPECT_EQ(ftdi.manufacturer, "FTDI");
  EXPECT_EQ(ftdi.product, "FT232R USB UART");
  EXPECT_EQ(ftdi.serial, "A1234XYZ");
  EXPECT_EQ(ftdi.interface_number, "00");
  EXPECT_EQ(ftdi.port_number, "0");
  EXPECT_EQ(ftdi.by_id, (std::vector<std::string>{"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1234XYZ-if00-port0"}));
  EXPECT_EQ(ftdi.by_path, (std::vector<std::string>{"/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0"}));
  EXPECT_TRUE(ftdi.node_present);
  // A USB adapter's tty has no type file, so -1 stands for unknown here, not for a missing UART.
  EXPECT_EQ(ftdi.uart_type, -1);

  const SerialDeviceInfo& acm = scan.devices[0];
  EXPECT_EQ(acm.bus, "usb");
  EXPECT_EQ(acm.driver, "cdc_acm");
  EXPECT_EQ(acm.usb_vendor + ":" + acm.usb_product, "2341:0043");
  EXPECT_EQ(acm.serial, "7593231373035120E1A1");
  EXPECT_EQ(acm.port_number, "");

  // COM1 is described by the PnP device above the serial core's port and
  // controller, not as "serial-base", "port".
  const SerialDeviceInfo& com1 = scan.devices[1];
  EXPECT_EQ(com1.bus, "pnp");
  EXPECT_EQ(com1.driver, "serial");
  EXPECT_EQ(com1.uart_type, 4);
  EXPECT_EQ(com1.usb_vendor, "");
  // A placeholder is climbed the same way, from the serial-base port over the controller to the
  // platform device. Its type 0 is what lets the listing drop it.
  EXPECT_EQ(scan.devices[2].bus, "platform");
  EXPECT_EQ(scan.devices[2].driver, "serial8250");
  EXPECT_EQ(scan.devices[2].uart_type, 0);

  const SerialDeviceInfo& ch340 = scan.devices[6];
  // Attribute files that do not exist are read as empty strings and are no error for the scan.
  EXPECT_EQ(ch340.serial, "");
  EXPECT_EQ(ch340.manufacturer, "");
  EXPECT_TRUE(ch340.by_id.empty());  // the one link went to ttyUSB2
  EXPECT_EQ(scan.devices[7].by_id.size(), 1u);

  // A write's stable name comes from the ttys alone: the same devices and
  // links, so the same name.
  SerialScan ttys = ScanSerialTtys(m.root());
  // The loop indexes both lists with one counter, so a difference in size has to stop the test
  // here.
  ASSERT_EQ(ttys.devices.size(), scan.devices.size());
  for (std::size_t i = 0; i < ttys.devices.size(); ++i) {
    EXPECT_EQ(ttys.devices[i].node, scan.devices[i].node);
    EXPECT_EQ(ttys.devices[i].by_id, scan.devices[i].by_id);
    EXPECT_EQ(ttys.devices[i].by_path, scan.devices[i].by_path);
  }
  const PortsReport from_ttys = DescribePorts(ttys), from_scan = DescribePorts(scan);
  ASSERT_EQ(from_ttys.ports.size(), from_scan.ports.size());
  for (std::size_t i = 0; i < from_ttys.ports.size(); ++i)
    EXPECT_EQ(from_ttys.ports[i].stable_name, from_scan.ports[i].stable_name);
}

// ttyUSB0 is in sysfs but gets no node; ttyUSB1 has one. The tree gives no by-id links, which this
// test does not need.
TEST(ScanSerialDevices, NodesThatAreMissingOrRefused) {
  FakeMachine m;
  m.AddUsbSerial("ttyUSB0", "1-1", "0403", "6001", "FTDI", "FT232R USB UART", "A1", "ftdi_sio");
  m.AddUsbSerial("ttyUSB1", "1-2", "0403", "6001", "FTDI", "FT232R USB UART", "A2", "ftdi_sio");
  m.Node("ttyUSB1");
  // The mode is set outright because the one a new file gets depends on the umask of whoever runs
  // the tests.
  ASSERT_EQ(chmod((m.root() + "/dev/ttyUSB1").c_str(), 0660), 0);
  SerialScan scan = ScanSerialDevices(m.root());
  ASSERT_EQ(scan.devices.size(), 2u);
  EXPECT_FALSE(scan.devices[0].node_present);
  EXPECT_FALSE(scan.devices[0].may_open);
  EXPECT_TRUE(scan.devices[1].node_present);
  EXPECT_TRUE(scan.devices[1].may_open);
  // The names depend on the account running the tests, so it is checked that they were looked up,
  // not what they are.
  EXPECT_FALSE(scan.devices[1].ownership.owner.empty());
  EXPECT_FALSE(scan.devices[1].ownership.group.empty());
  EXPECT_EQ(scan.devices[1].ownership.mode, 0660u);
}

TEST(ScanSerialDevices, ANodeThisUserMayNotOpen) {
  // Permission bits do not stop root from opening a file, so the refusal expected below would not
  // happen.
  if (geteuid() == 0) GTEST_SKIP() << "root may open any node";
  FakeMachine m;
  m.AddUsbSerial("ttyUSB0", "1-1", "0403", "6001", "FTDI", "FT232R USB UART", "A1", "ftdi_sio");
  m.AddUsbSerial("ttyUSB1", "1-2", "0403", "6001", "FTDI", "FT232R USB UART", "A2", "ftdi_sio");
  m.Node("ttyUSB1");
  // Mode 0 refuses the owner too. The test user owns the file, so any owner bits left would let
  // the open succeed.
  ASSERT_EQ(chmod((m.root() + "/dev/ttyUSB1").c_str(), 0), 0);
  SerialScan refused = ScanSerialDevices(m.root());
  EXPECT_FALSE(refused.devices[1].may_open);
  EXPECT_EQ(refused.devices[1].access_errno, EACCES);
}

TEST(ScanSerialDevices, FindsBrlttyAndModemManager) {
  {
    // This machine has no /proc, /usr or /etc at all, which must read as "not there" for both
    // programs.
    FakeMachine m;
    SerialScan scan = ScanSerialDevices(m.root());
    EXPECT_FALSE(scan.brltty.installed || scan.brltty.running || scan.brltty.udev_rules);
    EXPECT_FALSE(scan.modem_manager.installed || scan.modem_manager.running);
  }
  {
    FakeMachine m;
    m.Process(1, "systemd");
    m.Process(812, "ModemManager");
    m.Write("proc/self/comm", "brltty\n");  // not a process number: not a process
    m.Write("usr/sbin/ModemManager", "");
    m.Write("usr/bin/brltty", "");
    // The rule counts although brltty is not running: installed, running and udev_rules are found
    // separately, and this block has them as true, false and true.
    m.Write("usr/lib/udev/rules.d/85-brltty.rules", "ENV{PRODUCT}==\"1a86/7523/*\", GOTO=\"brltty_usb_run\"\n");
    SerialScan scan = ScanSerialDevices(m.root());
    EXPECT_TRUE(scan.modem_manager.running);
    EXPECT_TRUE(scan.modem_manager.installed);
    EXPECT_TRUE(scan.brltty.installed);
    EXPECT_FALSE(scan.brltty.running);
    EXPECT_TRUE(scan.brltty.udev_rules);
  }
  // The packaged rules masked by a file of the same name in /etc: a link
  // to /dev/null, or an empty file.
  for (bool dev_null : {true, false}) {
    // Each round needs a fresh tree, as the two ways of masking use the same path in /etc.
    FakeMachine m;
    m.Process(77, "brltty");
    // This rule names an adapter and would count by itself. A file of the same name in /etc takes
    // precedence in udev, so the expected false comes from the mask.
    m.Write("lib/udev/rules.d/85-brltty.rules", "ENV{PRODUCT}==\"1a86/7523/*\"\n");
    if (dev_null)
      m.MaskWithDevNull("etc/udev/rules.d/85-brltty.rules");
    else
      m.Write("etc/udev/rules.d/85-brltty.rules", "");
    SerialScan scan = ScanSerialDevices(m.root());
    EXPECT_TRUE(scan.brltty.running);
    EXPECT_FALSE(scan.brltty.udev_rules) << (dev_null ? "masked by /dev/null" : "masked by an empty file");
  }
}

// The cases add up to this: type 0 is never a port, whatever the bus; a positive type is one even
// on the serial8250 platform device; type -1 is one except on that device, where nothing vouches
// for a UART.
TEST(IsUsablePort, OnlyTtysWithAUartBehindThem) {
  struct Case {
    int uart_type;
    std::string bus, driver;
    bool usable;
  };
  for (const Case& c : std::vector<Case>{
           {4, "pnp", "serial", true},
           {0, "pnp", "serial", false},
           {0, "platform", "serial8250", false},
           // legacy probing finds a UART at a standard address: a real port
           // on the 8250 driver's own platform device
           {4, "platform", "serial8250", true},
           {-1, "platform", "serial8250", false},
           // the Raspberry Pi's mini UART, a real port on a platform device
           {3, "platform", "bcm2835-aux-uart", true},
           {-1, "usb-serial", "ftdi_sio", true},
           {-1, "usb", "cdc_acm", true},
           {-1, "amba", "uart-pl011", true},
       }) {
    SerialDeviceInfo d;
    d.name = "ttyX0";
    d.uart_type = c.uart_type;
    d.bus = c.bus;
    d.driver = c.driver;
    EXPECT_EQ(IsUsablePort(d), c.usable) << c.uart_type << " " << c.bus << " " << c.driver;
  }
}

// Shows the order of preference on the bench: the by-id name if no other adapter shares it, then
// the by-path name, then the plain node. ttyS0 has neither link and ends up with /dev/ttyS0.
TEST(DescribePorts, StableNameIsByIdUnlessAnotherAdapterSharesIt) {
  FakeMachine m;
  BuildBench(m);
  PortsReport report = DescribePorts(ScanSerialDevices(m.root()));
  std::vector<std::string> names;
  for (const PortEntry& p : report.ports) names.push_back(p.device.name);
  EXPECT_EQ(names, (std::vector<std::string>{"ttyACM0", "ttyS0", "ttyUSB0", "ttyUSB1", "ttyUSB2"}));

  EXPECT_EQ(Find(report, "ttyUSB0")->stable_name, "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1234XYZ-if00-port0");
  EXPECT_EQ(Find(report, "ttyACM0")->stable_name,
            "/dev/serial/by-id/usb-Arduino__www.arduino.cc__Arduino_Uno_7593231373035120E1A1-if00");
  EXPECT_EQ(Find(report, "ttyS0")->stable_name, "/dev/ttyS0");
  // The two CH340s: the by-id name would follow the plugging order, so the
  // socket's name is the stable one, and both show the shared name.
  const PortEntry* first = Find(report, "ttyUSB1");
  const PortEntry* second = Find(report, "ttyUSB2");
  EXPECT_EQ(first->stable_name, "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0");
  EXPECT_EQ(second->stable_name, "/dev/serial/by-path/pci-0000:00:14.0-usb-0:3:1.0-port0");
  EXPECT_EQ(first->same_id_as, (std::vector<std::string>{"/dev/ttyUSB2"}));
  EXPECT_EQ(second->same_id_as, (std::vector<std::string>{"/dev/ttyUSB1"}));
  // The scan gave ttyUSB1 an empty by_id, so this equality holds because DescribePorts has entered
  // the shared name for it as well.
  EXPECT_EQ(first->device.by_id, second->device.by_id);
  EXPECT_EQ(first->device.by_id.size(), 1u);
  EXPECT_TRUE(Find(report, "ttyUSB0")->same_id_as.empty());
}

// A write records its device by the same rule, however the device was named.
TEST(DescribePorts, AWriteFindsTheStableNameOfTheDeviceItWasGiven) {
  FakeMachine m;
  BuildBench(m);
  const PortsReport report = DescribePorts(ScanSerialDevices(m.root()));
  const std::string ftdi = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1234XYZ-if00-port0";
  const std::string ch340 = "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0";
  // The first field is the name as the user gave it, the second the node it resolves to, empty if
  // it is not a path. The match goes by the node: /home/op/fixture-tty appears nowhere in the
  // report, yet /dev/ttyUSB0 leads to the FTDI's by-id name.
  struct Case {
    std::string device, real_path, stable;
  };
  const Case cases[] = {
      {"/dev/ttyUSB0", "/dev/ttyUSB0", ftdi},
      {ftdi, "/dev/ttyUSB0", ftdi},
      {"/home/op/fixture-tty", "/dev/ttyUSB0", ftdi},  // a link of the user's own
      {"/dev/ttyUSB1", "/dev/ttyUSB1", ch340},
      // The name two CH340s share leads to the one plugged in last.
      {"/dev/serial/by-id/usb-1a86_USB2.0-Serial-if00-port0", "/dev/ttyUSB2",
       "/dev/serial/by-path/pci-0000:00:14.0-usb-0:3:1.0-port0"},
      {"/dev/ttyS0", "/dev/ttyS0", "/dev/ttyS0"},
      {"/dev/pts/3", "/dev/pts/3", ""},
      {"rfc2217://fixture-3:3001", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StableNameOf(report, c.device, c.real_path), c.stable) << c.device;
    // The write asks the scan only for a device it lists; the others have no stable name.
    EXPECT_EQ(IsListedSerialDevice(m.root(), c.real_path), !c.stable.empty()) << c.device;
  }
  EXPECT_FALSE(IsListedSerialDevice(m.root(), "/dev/tty1"));  // a virtual console: no device behind it
  EXPECT_FALSE(IsListedSerialDevice(m.root(), "/dev/ttyUSB9"));
  // This path leads to an entry that exists in the tree, but it is not a node in /dev; existence
  // alone must not make it a listed device.
  EXPECT_FALSE(IsListedSerialDevice(m.root(), "/dev/../sys/class/tty/ttyUSB0"));
}

TEST(DescribePorts, AdaptersAlikeAreTellApartByEveryPartOfTheirUdevName) {
  SerialDeviceInfo base;
  base.name = "ttyUSB0";
  base.node = "/dev/ttyUSB0";
  base.node_present = base.may_open = true;
  base.bus = "usb-serial";
  base.driver = "ftdi_sio";
  base.usb_vendor = "0403";
  base.usb_product = "6010";
  base.product = "Dual RS232-HS";
  base.interface_number = "00";
  base.port_number = "0";
  // One chip with two interfaces gives two ports whose udev names differ in the "if00" part. That
  // is why the interface number counts when adapters are compared.
  base.by_id = {"/dev/serial/by-id/usb-FTDI_Dual_RS232-HS-if00-port0"};
  base.by_path = {"/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0"};
  struct Case {
    const char* what;
    // A plain function pointer suffices because the lambdas in the table capture nothing.
    void (*change)(SerialDeviceInfo&);
    bool shared;
  };
  for (const Case& c : std::vector<Case>{
           {"identical, no serial number", [](SerialDeviceInfo&) {}, true},
           {"the second interface of a dual chip", [](SerialDeviceInfo& d) { d.interface_number = "01"; }, false},
           {"another product", [](SerialDeviceInfo& d) { d.usb_product = "6001"; }, false},
           {"a serial number", [](SerialDeviceInfo& d) { d.serial = "FT1234"; }, false},
       }) {
    SerialDeviceInfo other = base;
    other.name = "ttyUSB1";
    other.node = "/dev/ttyUSB1";
    // As on a real machine, the second adapter has no by-id link, so a collision has to be worked
    // out from the fields and not from equal link names.
    other.by_id.clear();
    other.by_path = {"/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0"};
    // Applied last, so that a case can override what the copy or the lines above have set.
    c.change(other);
    SerialScan scan;
    scan.devices = {base, other};
    PortsReport report = DescribePorts(scan);
    ASSERT_EQ(report.ports.size(), 2u);
    EXPECT_EQ(!report.ports[0].same_id_as.empty(), c.shared) << c.what;
    // A collision also costs the first adapter its by-id name. With interface "01" on the other
    // one nothing is shared, and base keeps by_id[0].
    EXPECT_EQ(report.ports[0].stable_name, c.shared ? base.by_path[0] : base.by_id[0]) << c.what;
  }
  // Alone, an adapter without a serial number keeps its by-id name, with a
  // word on what a second one would do.
  SerialScan alone;
  alone.devices = {base};
  PortsReport single = DescribePorts(alone);
  EXPECT_EQ(single.ports[0].stable_name, base.by_id[0]);
  ASSERT_EQ(single.ports[0].warnings.size(), 1u);
  // rfind with position 0 can match at the start and nowhere else, so this is a test for a prefix.
  EXPECT_EQ(single.ports[0].warnings[0].rfind("no serial number: a second adapter", 0), 0u);
  // Clones that all carry one serial number collide as well.
  SerialScan clones;
  clones.devices = {base, base};
  clones.devices[0].serial = clones.devices[1].serial = "A50285BI";
  clones.devices[1].name = "ttyUSB1";
  clones.devices[1].node = "/dev/ttyUSB1";
  // Takes away the second choice too, so that this clone has to fall back on its node while the
  // first one still gets its by-path name.
  clones.devices[1].by_path.clear();
  PortsReport report = DescribePorts(clones);
  EXPECT_EQ(report.ports[0].stable_name, base.by_path[0]);
  EXPECT_EQ(report.ports[1].stable_name, "/dev/ttyUSB1");  // no by-path name: only the node is left
  ASSERT_EQ(report.ports[1].warnings.size(), 1u);
  EXPECT_NE(report.ports[1].warnings[0].find("the same serial number"), std::string::npos);
  EXPECT_NE(report.ports[1].warnings[0].find("no by-path name"), std::string::npos);
}

// The listing gives the advice that a refused open gives (DeviceAccessAdvice).
TEST(DescribePorts, AccessAndTheAdviceThatGoesWithIt) {
  // The error is the errno of a refused open. EACCES and EPERM both lead to advice about the
  // group, which differs if the group is root; another errno, such as EROFS, gives the system's
  // text whatever the group. A missing node comes before all of these.
  struct Case {
    bool present, may_open;
    int error;
    std::string group, access;
  };
  for (const Case& c : std::vector<Case>{
           {true, true, 0, "dialout", "read and write"},
           {true, false, EACCES, "dialout",
            "refused: join the dialout group: sudo adduser $USER dialout, then log in again"},
           {true, false, EPERM, "uucp", "refused: join the uucp group: sudo adduser $USER uucp, then log in again"},
           {true, false, EACCES, "root",
            "refused: no group of users may open it (root:root, mode 0660): a udev rule can give it one, see "
            "/usr/share/doc/gx5t/examples/60-gx5t-bench.rules"},
           {true, false, EROFS, "dialout", std::string("refused: ") + std::strerror(EROFS)},
           {false, false, 0, "", "no device node /dev/ttyS4 (the kernel has the port, /dev has no node for it)"},
       }) {
    SerialScan scan;
    SerialDeviceInfo d;
    d.name = "ttyS4";
    d.node = "/dev/ttyS4";
    d.bus = "pci";
    d.driver = "serial";
    // A positive UART type makes the device a usable port; otherwise DescribePorts would leave it
    // out and there would be no access text to compare.
    d.uart_type = 4;
    d.node_present = c.present;
    d.may_open = c.may_open;
    d.access_errno = c.error;
    d.ownership = {"root", c.group, 0660};
    scan.devices = {d};
    PortsReport report = DescribePorts(scan);
    ASSERT_EQ(report.ports.size(), 1u);
    EXPECT_EQ(report.ports[0].access, c.access);
  }
}

TEST(DescribePorts, WarnsOfBrlttyAndModemManagerWhereTheyTakePorts) {
  FakeMachine m;
  BuildBench(m);
  SerialScan scan = ScanSerialDevices(m.root());
  // Joins a port's warnings into one string, so that a search does not depend on their order and
  // "" means there are none.
  auto warnings_of = [](const PortsReport& r, const std::string& name) {
    std::string all;
    for (const std::string& w : Find(r, name)->warnings) all += w + "\n";
    return all;
  };
  PortsReport quiet = DescribePorts(scan);
  EXPECT_EQ(warnings_of(quiet, "ttyUSB0"), "");
  EXPECT_EQ(warnings_of(quiet, "ttyACM0"), "");
  // The list may hold other notes, such as the advice on stable names, so it is searched for the
  // two programs instead of being expected empty.
  for (const std::string& note : quiet.notes) {
    EXPECT_EQ(note.find("brltty"), std::string::npos);
    EXPECT_EQ(note.find("ModemManager"), std::string::npos);
  }

  // The flags are set on the scan already made, so the two reports differ in nothing but them.
  // brltty's rules are enough without a running process; for ModemManager it is the process that
  // counts.
  scan.brltty.udev_rules = true;
  scan.modem_manager.running = true;
  PortsReport grabbed = DescribePorts(scan);
  EXPECT_NE(warnings_of(grabbed, "ttyUSB0").find("brltty may take this FT232R adapter"), std::string::npos);
  EXPECT_NE(warnings_of(grabbed, "ttyUSB1").find("brltty may take this CH340/CH341 adapter"), std::string::npos);
  EXPECT_EQ(warnings_of(grabbed, "ttyUSB0").find("ModemManager"), std::string::npos);
  EXPECT_NE(warnings_of(grabbed, "ttyACM0").find("ModemManager may send AT commands"), std::string::npos);
  EXPECT_EQ(warnings_of(grabbed, "ttyACM0").find("brltty"), std::string::npos);  // 2341:0043 is not claimed
  EXPECT_EQ(warnings_of(grabbed, "ttyS0"), "");
  std::string notes;
  for (const std::string& note : grabbed.notes) notes += note + "\n";
  EXPECT_NE(notes.find("sudo apt-get remove brltty"), std::string::npos);
  EXPECT_NE(notes.find("sudo systemctl stop ModemManager"), std::string::npos);
}

TEST(RunPortsCommand, TheListingOfTheBench) {
  FakeMachine m;
  BuildBench(m);
  // ModemManager is running but not installed in this tree; the warning on ttyACM0 and the note at
  // the end need no more than that.
  m.Process(812, "ModemManager");
  std::ostringstream out, err;
  EXPECT_EQ(RunPortsCommand({"--root", m.root()}, out, err), 0);
  EXPECT_EQ(err.str(), "");
  // The whole text is compared, so spacing and order are part of the test. Ports come in name
  // order, a line without a value is left out (ttyS0 has no by-id or by-path), and a blank line
  // stands before each closing note. ttyS1 to ttyS3 and tty1 must not appear.
  EXPECT_EQ(out.str(),
            "/dev/ttyACM0  cdc_acm, USB 2341:0043 Arduino (www.arduino.cc) Arduino Uno, serial number "
            "7593231373035120E1A1\n"
            "    stable name  /dev/serial/by-id/usb-Arduino__www.arduino.cc__Arduino_Uno_7593231373035120E1A1-if00\n"
            "    by-id        /dev/serial/by-id/usb-Arduino__www.arduino.cc__Arduino_Uno_7593231373035120E1A1-if00\n"
            "    by-path      /dev/serial/by-path/pci-0000:00:14.0-usb-0:4:1.0\n"
            "    access       read and write\n"
            "    warning      ModemManager may send AT commands to this port in the first seconds after it appears\n"
            "/dev/ttyS0  serial, pnp, UART 16550A\n"
            "    stable name  /dev/ttyS0\n"
            "    access       read and write\n"
            "/dev/ttyUSB0  ftdi_sio, USB 0403:6001 FTDI FT232R USB UART, serial number A1234XYZ\n"
            "    stable name  /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1234XYZ-if00-port0\n"
            "    by-id        /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1234XYZ-if00-port0\n"
            "    by-path      /dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0\n"
            "    access       read and write\n"
            "/dev/ttyUSB1  ch341, USB 1a86:7523 USB2.0-Serial, no serial number\n"
            "    stable name  /dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0\n"
            "    by-id        /dev/serial/by-id/usb-1a86_USB2.0-Serial-if00-port0\n"
            "    by-path      /dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0\n"
            "    access       read and write\n"
            "    warning      the by-id name is shared with /dev/ttyUSB2 (adapters without a serial number) and "
            "names whichever was plugged in last; the by-path name stays with the USB socket\n"
            "/dev/ttyUSB2  ch341, USB 1a86:7523 USB2.0-Serial, no serial number\n"
            "    stable name  /dev/serial/by-path/pci-0000:00:14.0-usb-0:3:1.0-port0\n"
            "    by-id        /dev/serial/by-id/usb-1a86_USB2.0-Serial-if00-port0\n"
            "    by-path      /dev/serial/by-path/pci-0000:00:14.0-usb-0:3:1.0-port0\n"
            "    access       read and write\n"
            "    warning      the by-id name is shared with /dev/ttyUSB1 (adapters without a serial number) and "
            "names whichever was plugged in last; the by-path name stays with the USB socket\n"
            "\n"
            "ModemManager is running: it probes new ports (ttyACM above all) with AT commands for some seconds "
            "after they appear, which can upset a board. For the bench: sudo systemctl stop ModemManager, or mark "
            "the adapter with ENV{ID_MM_DEVICE_IGNORE}=\"1\" in a udev rule.\n"
            "\n"
            "Give gx5t a port by its stable name: gx5t --port 1=NAME CONFIG.CFG\n");
}

TEST(RunPortsCommand, JsonCarriesTheSameFactsEscaped) {
  FakeMachine m;
  // The quotes, the backslash and the tab are here to be escaped in the JSON. The empty serial has
  // to come out as null, not as "".
  m.AddUsbSerial("ttyUSB0", "1-1", "0403", "6001", "Odd \"Co\"\\", "Tab\there", "", "ftdi_sio");
  m.AddPnpUart("ttyS0", "00:01", 4);
  m.AddPlaceholderUart("ttyS1", 0, true);
  m.Node("ttyS0");
  m.ByPath("pci-0000:00:14.0-usb-0:1:1.0-port0", "ttyUSB0");
  // The kernel's console on the first UART and the virtual console in front (tty0).
  m.Write("sys/class/tty/console/active", "tty0 ttyS0\n");
  // tty0 stands for whichever virtual console is in front, so it is replaced by tty2 from this
  // file, while ttyS0 is taken as it is. Both writes also add entries to sys/class/tty that have
  // no device, so neither shows up as a port.
  m.Write("sys/class/tty/tty0/active", "tty2\n");
  EXPECT_EQ(ConsoleTtyNames(m.root()), (std::vector<std::string>{"tty2", "ttyS0"}));
  std::ostringstream out, err;
  EXPECT_EQ(RunPortsCommand({"--json", "--root", m.root()}, out, err), 0);
  // Unknown values become null: uart_type -1, and the whole usb object for a port that is not USB.
  // ttyUSB0 has no serial number but also no by-id name that a second adapter could take, and its
  // warnings are empty.
  EXPECT_EQ(out.str(),
            "{\"ports\":["
            "{\"device\":\"/dev/ttyS0\",\"name\":\"ttyS0\",\"console\":true,\"driver\":\"serial\",\"bus\":\"pnp\",\"uart_type\":4,"
            "\"usb\":null,\"by_id\":[],\"by_path\":[],\"stable\":\"/dev/ttyS0\",\"by_id_shared_with\":[],"
            "\"may_open\":true,\"access\":\"read and write\",\"warnings\":[]},"
            "{\"device\":\"/dev/ttyUSB0\",\"name\":\"ttyUSB0\",\"console\":false,\"driver\":\"ftdi_sio\",\"bus\":\"usb-serial\","
            "\"uart_type\":null,\"usb\":{\"vendor\":\"0403\",\"product\":\"6001\",\"manufacturer\":\"Odd "
            "\\\"Co\\\"\\\\\",\"product_name\":\"Tab\\there\",\"serial\":null,\"interface\":\"00\",\"port\":\"0\"},"
            "\"by_id\":[],\"by_path\":[\"/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0\"],"
            "\"stable\":\"/dev/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0\",\"by_id_shared_with\":[],"
            "\"may_open\":false,\"access\":\"no device node /dev/ttyUSB0 (the kernel has the port, /dev has no node "
            "for it)\",\"warnings\":[]}],"
            "\"brltty\":{\"installed\":false,\"running\":false,\"udev_rules\":false},"
            "\"modem_manager\":{\"installed\":false,\"running\":false},"
            "\"notes\":[\"Give gx5t a port by its stable name: gx5t --port 1=NAME CONFIG.CFG\"]}\n");
  std::ostringstream text;
  EXPECT_EQ(RunPortsCommand({"--root", m.root()}, text, err), 0);
  EXPECT_NE(text.str().find("/dev/ttyS0  serial, pnp, UART 16550A\n"
                            "    stable name  /dev/ttyS0\n"
                            "    console      the system console: the kernel writes here; never a board's port\n"),
            std::string::npos)
      << text.str();
  // The search starts at ttyUSB0 because the block of ttyS0 before it does contain the word.
  EXPECT_EQ(text.str().find("console", text.str().find("/dev/ttyUSB0")), std::string::npos) << text.str();
}

TEST(RunPortsCommand, EmptyMachineUsageErrorsAndAMissingSysfs) {
  FakeMachine m;
  m.AddVirtualTty("tty1");
  // This is the older layout without a type file, so the platform device itself is all there is to
  // judge by. The scan finds it and the listing drops it.
  m.AddPlaceholderUart("ttyS0", -1, false);
  {
    std::ostringstream out, err;
    EXPECT_EQ(RunPortsCommand({"--root", m.root()}, out, err), 0);
    // With no port to name, the closing advice on stable names is left out as well. Finding
    // nothing is a success, with exit code 0.
    EXPECT_EQ(out.str(), "No serial ports found.\n");
  }
  // One case for each kind of misuse: an unknown option, an option without its value, an empty
  // value, and an argument that is no option. The usage text then goes to err with code 64,
  // whereas --help prints it to out with code 0.
  for (std::vector<std::string> bad : std::vector<std::vector<std::string>>{
           {"--frobnicate"}, {"--root"}, {"--root", ""}, {"COM1"}}) {
    std::ostringstream out, err;
    EXPECT_EQ(RunPortsCommand(bad, out, err), 64) << bad[0];
    EXPECT_EQ(out.str(), "");
    EXPECT_NE(err.str().find("usage: gx5t ports"), std::string::npos);
  }
  {
    std::ostringstream out, err;
    EXPECT_EQ(RunPortsCommand({"--help"}, out, err), 0);
    EXPECT_EQ(out.str().rfind("usage: gx5t ports", 0), 0u);
  }
  {
    // A bare TempDir, because the constructor of FakeMachine would create the sys/class/tty that
    // must be missing here.
    TempDir nothing;
    std::ostringstream out, err;
    EXPECT_EQ(RunPortsCommand({"--root", nothing.path()}, out, err), 6);
    EXPECT_EQ(out.str(), "");
    // Only the start is compared; the reason after the last colon is left open.
    EXPECT_EQ(err.str().rfind("gx5t ports: cannot read " + nothing.path() + "/sys/class/tty: ", 0), 0u) << err.str();
  }
}

}  // namespace
}  // namespace gx5t
