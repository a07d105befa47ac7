#include "platform/host_device_scan.h"

#include "platform/host_console.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

namespace gx5t {

namespace fs = std::filesystem;

namespace {

// `absolute` ("/sys/class/tty") inside the scan root.
fs::path At(const std::string& root, const std::string& absolute) {
  return fs::path(root.empty() ? "/" : root) / absolute.substr(1);
}

// The first line of a sysfs attribute, without its line end; "" when unreadable.
std::string ReadLine(const fs::path& path) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) return "";
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

// The last component of where a sysfs link leads ("driver" -> "ftdi_sio");
// "" when there is no such link.
std::string LinkTargetName(const fs::path& link) {
  std::error_code ec;
  fs::path target = fs::canonical(link, ec);
  return ec ? "" : target.filename().string();
}

bool IsInside(const fs::path& path, const fs::path& top) {
  auto [end, ignored] = std::mismatch(top.begin(), top.end(), path.begin(), path.end());
  return end == top.end();
}

std::string GroupName(gid_t gid) {
  std::vector<char> buffer(16384);
  group entry{};
  group* found = nullptr;
  if (getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return "";
  return found->gr_name;
}

std::string UserName(uid_t uid) {
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return "";
  return found->pw_name;
}

// Kernel name -> the /dev/serial/<kind>/ links that lead to it.
std::map<std::string, std::vector<std::string>> SerialLinks(const std::string& root, const std::string& kind) {
  std::map<std::string, std::vector<std::string>> links;
  const std::string dir = "/dev/serial/" + kind;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(At(root, dir), ec)) {
    std::error_code link_ec;
    fs::path target = fs::read_symlink(entry.path(), link_ec);
    if (link_ec) continue;
    links[target.filename().string()].push_back(dir + "/" + entry.path().filename().string());
  }
  for (auto& [name, list] : links) std::sort(list.begin(), list.end());
  return links;
}

void ReadDevice(const std::string& root, const fs::path& tty, SerialDeviceInfo* info) {
  std::error_code ec;
  fs::path device = fs::canonical(tty / "device", ec);
  if (ec) return;
  // The serial core's port and controller devices (bus "serial-base") sit
  // between the tty and the hardware on newer kernels: look past them.
  fs::path sys = fs::weakly_canonical(At(root, "/sys"), ec);
  info->bus = LinkTargetName(device / "subsystem");
  while (info->bus == "serial-base") {
    fs::path up = device.parent_path();
    if (up == device || !IsInside(up, sys)) break;
    device = up;
    info->bus = LinkTargetName(device / "subsystem");
  }
  info->driver = LinkTargetName(device / "driver");

  fs::path interface;
  if (info->bus == "usb-serial") {
    interface = device.parent_path();
    info->port_number = ReadLine(device / "port_number");
  } else if (info->bus == "usb") {
    interface = device;
  }
  if (interface.empty()) return;
  fs::path usb_device = interface.parent_path();
  info->interface_number = ReadLine(interface / "bInterfaceNumber");
  info->usb_vendor = ReadLine(usb_device / "idVendor");
  info->usb_product = ReadLine(usb_device / "idProduct");
  info->manufacturer = ReadLine(usb_device / "manufacturer");
  info->product = ReadLine(usb_device / "product");
  info->serial = ReadLine(usb_device / "serial");
}

void ReadNode(const std::string& root, SerialDeviceInfo* info) {
  std::string path = At(root, info->node).string();
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return;
  info->node_present = true;
  info->ownership = ReadNodeOwnership(path);
  info->may_open = access(path.c_str(), R_OK | W_OK) == 0;
  if (!info->may_open) info->access_errno = errno;
}

bool AnyFile(const std::string& root, std::initializer_list<const char*> paths) {
  std::error_code ec;
  for (const char* p : paths)
    if (fs::exists(At(root, p), ec)) return true;
  return false;
}

// The process names running now, from /proc/PID/comm.
std::vector<std::string> RunningCommands(const std::string& root) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(At(root, "/proc"), ec)) {
    std::string pid = entry.path().filename().string();
    if (pid.empty() || !std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    std::string comm = ReadLine(entry.path() / "comm");
    if (!comm.empty()) names.push_back(comm);
  }
  return names;
}

// Whether a udev rules file of brltty is in force. udev takes each file name
// from the first of these directories that holds it, so a file of the same
// name in /etc that is empty or a link to /dev/null (the usual way to mask
// it) switches the packaged rules off.
bool BrlttyRulesInForce(const std::string& root) {
  const char* dirs[] = {"/etc/udev/rules.d", "/run/udev/rules.d", "/usr/lib/udev/rules.d", "/lib/udev/rules.d"};
  std::map<std::string, fs::path> effective;
  for (const char* dir : dirs) {
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(At(root, dir), ec)) {
      std::string name = entry.path().filename().string();
      if (name.find("brltty") == std::string::npos || !name.ends_with(".rules")) continue;
      effective.emplace(name, entry.path());  // an earlier directory wins
    }
  }
  for (const auto& [name, path] : effective) {
    std::error_code ec;
    if (fs::is_symlink(path, ec) && fs::read_symlink(path, ec) == "/dev/null") continue;
    if (fs::is_regular_file(path, ec) && fs::file_size(path, ec) == 0) continue;
    if (!fs::exists(path, ec)) continue;
    return true;
  }
  return false;
}

}  // namespace

SerialScan ScanSerialTtys(const std::string& root) {
  SerialScan scan;
  fs::path class_dir = At(root, "/sys/class/tty");
  std::error_code ec;
  fs::directory_iterator entries(class_dir, ec);
  if (ec) {
    scan.error = "cannot read " + class_dir.string() + ": " + ec.message();
    return scan;
  }
  std::map<std::string, std::vector<std::string>> by_id = SerialLinks(root, "by-id");
  std::map<std::string, std::vector<std::string>> by_path = SerialLinks(root, "by-path");
  const std::vector<std::string> consoles = ConsoleTtyNames(root);
  for (const fs::directory_entry& entry : entries) {
    std::error_code entry_ec;
    if (!fs::exists(entry.path() / "device", entry_ec)) continue;
    SerialDeviceInfo info;
    info.name = entry.path().filename().string();
    info.node = "/dev/" + info.name;
    info.console = std::find(consoles.begin(), consoles.end(), info.name) != consoles.end();
    std::string type = ReadLine(entry.path() / "type");
    if (!type.empty()) {
      char* end = nullptr;
      long value = std::strtol(type.c_str(), &end, 10);
      if (*end == '\0') info.uart_type = static_cast<int>(value);
    }
    ReadDevice(root, entry.path(), &info);
    ReadNode(root, &info);
    info.by_id = by_id[info.name];
    info.by_path = by_path[info.name];
    scan.devices.push_back(std::move(info));
  }
  std::sort(scan.devices.begin(), scan.devices.end(),
            [](const SerialDeviceInfo& a, const SerialDeviceInfo& b) { return a.name < b.name; });
  return scan;
}

SerialScan ScanSerialDevices(const std::string& root) {
  SerialScan scan = ScanSerialTtys(root);
  if (!scan.error.empty()) return scan;
  std::vector<std::string> running = RunningCommands(root);
  auto runs = [&](const std::string& name) { return std::find(running.begin(), running.end(), name) != running.end(); };
  scan.brltty.installed = AnyFile(root, {"/usr/bin/brltty", "/bin/brltty", "/usr/sbin/brltty"});
  scan.brltty.running = runs("brltty");
  scan.brltty.udev_rules = BrlttyRulesInForce(root);
  scan.modem_manager.installed = AnyFile(root, {"/usr/sbin/ModemManager", "/sbin/ModemManager", "/usr/bin/ModemManager"});
  scan.modem_manager.running = runs("ModemManager");
  return scan;
}

bool IsListedSerialDevice(const std::string& root, const std::string& node) {
  if (node.rfind("/dev/", 0) != 0 || node.find('/', 5) != std::string::npos) return false;
  std::error_code ec;
  return fs::exists(At(root, "/sys/class/tty/" + node.substr(5) + "/device"), ec);
}

NodeOwnership ReadNodeOwnership(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return {};
  return {UserName(st.st_uid), GroupName(st.st_gid), static_cast<unsigned>(st.st_mode & 07777)};
}

}  // namespace gx5t
