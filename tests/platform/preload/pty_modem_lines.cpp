// Loaded (LD_PRELOAD) into a program that drives a pseudo-terminal as a
// serial port: gives the pty the DTR and RTS lines a real UART has. A pty
// has none (TIOCMGET and friends fail there), so a program could neither
// switch nor report them; with this its modem-line calls on a pty act on
// lines kept here for each pty, and each change is appended to the file
// named by GX5T_MODEM_LOG as "DTR=d RTS=r", which a test reads as the
// levels on the device's side. Every descriptor of the same pty sees the
// same lines (a test reads them with TIOCMGET on its own descriptor).
//
// Loaded into ser2net by the RFC 2217 tests. With GX5T_MODEM_UART=1 the
// pty also acts as a UART's tty in two more ways, for tests of the
// program's own serial port: opening it raises DTR and RTS, as Linux does
// on every open of a UART, and it has the driver flags of TIOCGSERIAL /
// TIOCSSERIAL (low-latency mode; initially those of GX5T_MODEM_FLAGS,
// decimal, else 0), and its output can be held as a UART's transmitter
// is by flow control: after TCXONC TCOOFF (ioctl) TIOCOUTQ reports
// kHeldOutput bytes waiting, until TCOON. GX5T_MODEM_DEVICE, when set,
// names the one pty that has the lines.
//
// The calls may come from a signal handler (a program dropping its lines
// on a fatal signal): the logging uses only async-signal-safe calls.
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

struct Device {
  dev_t rdev = 0;
  bool used = false;
  int lines = 0;  // TIOCM_* bits
  int serial_flags = 0;
  bool output_held = false;
};

// What a held UART's output queue reports: bytes that never leave.
constexpr int kHeldOutput = 64;
Device g_devices[16];

bool IsPtySlave(int fd, dev_t* rdev) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  const unsigned m = major(st.st_rdev);
  *rdev = st.st_rdev;
  return m >= 136 && m <= 143;  // Unix98 pty slaves
}

// GX5T_MODEM_DEVICE, when set, names the one pty that has the lines (not,
// say, the pty of the program's own terminal).
bool IsTheDevice(dev_t rdev) {
  const char* only = std::getenv("GX5T_MODEM_DEVICE");
  if (!only) return true;
  struct stat st {};
  return stat(only, &st) == 0 && st.st_rdev == rdev;
}

Device* DeviceOf(int fd) {
  dev_t rdev = 0;
  if (!IsPtySlave(fd, &rdev) || !IsTheDevice(rdev)) return nullptr;
  for (Device& d : g_devices)
    if (d.used && d.rdev == rdev) return &d;
  for (Device& d : g_devices) {
    if (d.used) continue;
    d.used = true;
    d.rdev = rdev;
    if (const char* flags = std::getenv("GX5T_MODEM_FLAGS")) d.serial_flags = std::atoi(flags);
    return &d;
  }
  return nullptr;
}

bool ActsAsUart() {
  const char* uart = std::getenv("GX5T_MODEM_UART");
  return uart && std::strcmp(uart, "1") == 0;
}

void Log(const Device& d) {
  const char* path = std::getenv("GX5T_MODEM_LOG");
  if (!path) return;
  using RealOpen = int (*)(const char*, int, ...);
  static RealOpen real_open = reinterpret_cast<RealOpen>(dlsym(RTLD_NEXT, "open"));
  int fd = real_open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  char line[] = "DTR=0 RTS=0\n";
  line[4] = (d.lines & TIOCM_DTR) ? '1' : '0';
  line[10] = (d.lines & TIOCM_RTS) ? '1' : '0';
  (void)write(fd, line, sizeof line - 1);
  close(fd);
}

void SetLines(Device& d, int lines) {
  const int before = d.lines;
  d.lines = lines;
  if ((lines ^ before) & (TIOCM_DTR | TIOCM_RTS)) Log(d);
}

void Opened(int fd) {
  if (fd < 0 || !ActsAsUart()) return;
  if (Device* d = DeviceOf(fd)) SetLines(*d, d->lines | TIOCM_DTR | TIOCM_RTS);
}

mode_t ModeArgument(int flags, va_list args) {
  return (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

}  // namespace

extern "C" {

// Tells a test program that it runs with this library loaded.
int gx5t_pty_modem_lines_loaded = 1;

int ioctl(int fd, unsigned long request, ...) {
  va_list args;
  va_start(args, request);
  void* arg = va_arg(args, void*);
  va_end(args);
  const bool lines = request == TIOCMGET || request == TIOCMSET || request == TIOCMBIS || request == TIOCMBIC;
  const bool serial = (request == TIOCGSERIAL || request == TIOCSSERIAL) && ActsAsUart();
  if ((request == TCXONC || request == TIOCOUTQ) && ActsAsUart()) {
    if (Device* d = DeviceOf(fd)) {
      if (request == TIOCOUTQ && d->output_held) {
        *static_cast<int*>(arg) = kHeldOutput;
        return 0;
      }
      const long action = reinterpret_cast<long>(arg);
      if (request == TCXONC && (action == TCOOFF || action == TCOON)) d->output_held = action == TCOOFF;
    }
  }
  if (lines || serial) {
    if (Device* d = DeviceOf(fd)) {
      int* bits = static_cast<int*>(arg);
      if (request == TIOCMGET) *bits = d->lines;
      if (request == TIOCMSET) SetLines(*d, *bits);
      if (request == TIOCMBIS) SetLines(*d, d->lines | *bits);
      if (request == TIOCMBIC) SetLines(*d, d->lines & ~*bits);
      if (request == TIOCGSERIAL) {
        serial_struct* s = static_cast<serial_struct*>(arg);
        std::memset(s, 0, sizeof *s);
        s->flags = d->serial_flags;
      }
      if (request == TIOCSSERIAL) d->serial_flags = static_cast<serial_struct*>(arg)->flags;
      return 0;
    }
  }
  using Real = int (*)(int, unsigned long, ...);
  static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "ioctl"));
  return real(fd, request, arg);
}

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = ModeArgument(flags, args);
  va_end(args);
  static auto real = reinterpret_cast<int (*)(const char*, int, ...)>(dlsym(RTLD_NEXT, "open"));
  int fd = real(path, flags, mode);
  Opened(fd);
  return fd;
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = ModeArgument(flags, args);
  va_end(args);
  static auto real = reinterpret_cast<int (*)(const char*, int, ...)>(dlsym(RTLD_NEXT, "open64"));
  int fd = real(path, flags, mode);
  Opened(fd);
  return fd;
}

}  // extern "C"
