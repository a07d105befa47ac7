#include "platform/host_console.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace gx5t {

namespace {

std::string FirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// The device number sysfs gives a tty ("4:64"); 0 when it gives none.
dev_t SysfsDevice(const std::string& root, const std::string& name) {
  unsigned major_number = 0, minor_number = 0;
  char colon = 0;
  std::istringstream in(FirstLine(root + "/sys/class/tty/" + name + "/dev"));
  if (!(in >> major_number >> colon >> minor_number) || colon != ':') return 0;
  return makedev(major_number, minor_number);
}

// The controlling terminal's device number, field 7 of /proc/self/stat
// (after the command name, which may hold anything up to its last ")").
dev_t ControllingTerminal() {
  std::ifstream in("/proc/self/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 1));
  std::string state;
  long parent = 0, group = 0, session = 0, tty = 0;
  if (!(fields >> state >> parent >> group >> session >> tty)) return 0;
  return static_cast<dev_t>(tty);
}

}  // namespace

std::vector<std::string> ConsoleTtyNames(const std::string& root) {
  std::vector<std::string> names;
  std::istringstream in(FirstLine(root + "/sys/class/tty/console/active"));
  for (std::string name; in >> name;) {
    if (name == "tty0") {
      const std::string front = FirstLine(root + "/sys/class/tty/tty0/active");
      if (!front.empty()) name = front;
    }
    names.push_back(name);
  }
  return names;
}

std::string ReservedTerminalReason(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0 || !S_ISCHR(st.st_mode)) return "";
  const dev_t device = st.st_rdev;
  // /dev/console and /dev/tty are the console and this terminal by name.
  if (device == makedev(5, 1)) return path + " is the system console; give the board's own device with --port";
  for (const std::string& name : ConsoleTtyNames())
    if (SysfsDevice("/", name) == device)
      return path + " is the system console (" + name + "); give the board's own device with --port";
  bool own = device == makedev(5, 0) || (ControllingTerminal() != 0 && ControllingTerminal() == device);
  for (int fd = 0; fd <= 2 && !own; ++fd) {
    struct stat standard {};
    own = isatty(fd) && fstat(fd, &standard) == 0 && S_ISCHR(standard.st_mode) && standard.st_rdev == device;
  }
  if (own) return path + " is the terminal this program runs in; give the board's own device with --port";
  return "";
}

}  // namespace gx5t
