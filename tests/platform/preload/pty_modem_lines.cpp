// Loaded into ser2net (LD_PRELOAD) by the RFC 2217 tests: gives the
// pseudo-terminals it opens the DTR and RTS lines a real UART has. A pty
// has none (TIOCMGET and friends fail there), so ser2net could neither
// switch nor report them; with this, ser2net's own SET-CONTROL handling
// runs as on a UART, and every change it makes is appended to the file
// named by GX5T_MODEM_LOG as "DTR=d RTS=r". Every other call goes to the
// real ioctl.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace {

int g_lines = 0;  // TIOCM_* bits of the one device ser2net serves

bool IsPtySlave(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  const unsigned m = major(st.st_rdev);
  return m >= 136 && m <= 143;  // Unix98 pty slaves
}

void Log() {
  const char* path = std::getenv("GX5T_MODEM_LOG");
  if (!path) return;
  int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  char line[32];
  int n = std::snprintf(line, sizeof line, "DTR=%d RTS=%d\n", (g_lines & TIOCM_DTR) ? 1 : 0,
                        (g_lines & TIOCM_RTS) ? 1 : 0);
  (void)write(fd, line, static_cast<size_t>(n));
  close(fd);
}

}  // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) {
  va_list args;
  va_start(args, request);
  void* arg = va_arg(args, void*);
  va_end(args);
  if ((request == TIOCMGET || request == TIOCMSET || request == TIOCMBIS || request == TIOCMBIC) && IsPtySlave(fd)) {
    int* bits = static_cast<int*>(arg);
    const int before = g_lines;
    if (request == TIOCMGET) *bits = g_lines;
    if (request == TIOCMSET) g_lines = *bits;
    if (request == TIOCMBIS) g_lines |= *bits;
    if (request == TIOCMBIC) g_lines &= ~*bits;
    if ((g_lines ^ before) & (TIOCM_DTR | TIOCM_RTS)) Log();
    return 0;
  }
  using Real = int (*)(int, unsigned long, ...);
  static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "ioctl"));
  return real(fd, request, arg);
}
