// Loaded into every test process by scripts/test (LD_PRELOAD): no test may
// open a serial device of the machine it runs on. Opening a UART's tty
// raises its DTR and RTS, and /dev/ttyS0 is often the system console; a
// test that forgets to map a COM port would drive them. Such an open is
// refused as if the device were not there (ENOENT), and the program and
// the name are appended to the file named by GX5T_SERIAL_GUARD_LOG, which
// scripts/test requires to be empty at the end of the run.
//
// A serial device: a character device that sysfs ties to hardware
// (/sys/dev/char/MAJOR:MINOR/device, as for every ttyS, ttyUSB, ttyACM),
// or a name of the usual serial tty families that is a device or names
// nothing (the default COM1 to COM4 are /dev/ttyS0 to /dev/ttyS3, also on
// a machine without them). Pseudo-terminals, /dev/tty, /dev/null,
// directories and files pass (a /dev/serial/by-id link is judged by the
// device it names).
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

bool IsSerialName(const char* path) {
  for (const char* family : {"/dev/ttyS", "/dev/ttyUSB", "/dev/ttyACM", "/dev/ttyAMA"})
    if (std::strncmp(path, family, std::strlen(family)) == 0) return true;
  return false;
}

// A character device that sysfs ties to hardware, or a serial tty's name
// that names nothing (or a device): never a directory such as
// /dev/serial/by-id, never a file.
bool IsSerialDevice(int dirfd, const char* path) {
  struct stat st {};
  if (fstatat(dirfd, path, &st, 0) != 0) return IsSerialName(path);
  if (!S_ISCHR(st.st_mode)) return false;
  if (IsSerialName(path)) return true;
  char link[64];
  std::snprintf(link, sizeof link, "/sys/dev/char/%u:%u/device", major(st.st_rdev), minor(st.st_rdev));
  struct stat device {};
  return stat(link, &device) == 0;
}

// Whether to refuse; a refused open is logged.
bool Refused(int dirfd, const char* path) {
  if (!path || !IsSerialDevice(dirfd, path)) return false;
  if (const char* log = std::getenv("GX5T_SERIAL_GUARD_LOG")) {
    char program[256] = "?";
    ssize_t n = readlink("/proc/self/exe", program, sizeof program - 1);
    if (n > 0) program[n] = '\0';
    char line[768];
    int len = std::snprintf(line, sizeof line, "%s (pid %d) opened %s\n", program, static_cast<int>(getpid()), path);
    using RealOpen = int (*)(const char*, int, ...);
    static RealOpen real_open = reinterpret_cast<RealOpen>(dlsym(RTLD_NEXT, "open"));
    int fd = real_open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
      (void)write(fd, line, static_cast<size_t>(len > 0 ? len : 0));
      close(fd);
    }
  }
  errno = ENOENT;
  return true;
}

mode_t ModeArgument(int flags, va_list args) {
  return (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

template <typename Fn>
Fn Next(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = ModeArgument(flags, args);
  va_end(args);
  if (Refused(AT_FDCWD, path)) return -1;
  static auto real = Next<int (*)(const char*, int, ...)>("open");
  return real(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = ModeArgument(flags, args);
  va_end(args);
  if (Refused(AT_FDCWD, path)) return -1;
  static auto real = Next<int (*)(const char*, int, ...)>("open64");
  return real(path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = ModeArgument(flags, args);
  va_end(args);
  if (Refused(dirfd, path)) return -1;
  static auto real = Next<int (*)(int, const char*, int, ...)>("openat");
  return real(dirfd, path, flags, mode);
}

int openat64(int dirfd, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  mode_t mode = ModeArgument(flags, args);
  va_end(args);
  if (Refused(dirfd, path)) return -1;
  static auto real = Next<int (*)(int, const char*, int, ...)>("openat64");
  return real(dirfd, path, flags, mode);
}

// What _FORTIFY_SOURCE builds call instead of open and openat.
int __open_2(const char* path, int flags) {
  if (Refused(AT_FDCWD, path)) return -1;
  static auto real = Next<int (*)(const char*, int)>("__open_2");
  return real(path, flags);
}

int __open64_2(const char* path, int flags) {
  if (Refused(AT_FDCWD, path)) return -1;
  static auto real = Next<int (*)(const char*, int)>("__open64_2");
  return real(path, flags);
}

int __openat_2(int dirfd, const char* path, int flags) {
  if (Refused(dirfd, path)) return -1;
  static auto real = Next<int (*)(int, const char*, int)>("__openat_2");
  return real(dirfd, path, flags);
}

int __openat64_2(int dirfd, const char* path, int flags) {
  if (Refused(dirfd, path)) return -1;
  static auto real = Next<int (*)(int, const char*, int)>("__openat64_2");
  return real(dirfd, path, flags);
}

}  // extern "C"
