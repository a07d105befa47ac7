/*
 * Helpers for opening pseudo-terminals and for handling times. Opening turns a failed system call
 * into an exception with errno's text, whereas MakeRaw passes over a descriptor that is no tty and
 * ReadSeconds answers false.
 */
#include "target/pty_io.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace gx5t::target {

void FailWithErrno(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

void MakeRaw(int fd) {
  termios t{};
  if (tcgetattr(fd, &t) == 0) {
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
  }
}

int OpenRawPty(std::string& tty_path) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (master < 0) FailWithErrno("cannot open a pseudo-terminal");
  try {
    if (grantpt(master) != 0 || unlockpt(master) != 0) FailWithErrno("cannot unlock the pseudo-terminal");
    const char* name = ptsname(master);
    if (!name) FailWithErrno("cannot name the pseudo-terminal");
    tty_path = name;
    // The tty end is opened only to make it raw; the open master keeps the settings. Once it is
    // closed again, the master reports a hang-up until a writer opens the tty.
    int tty = open(name, O_RDWR | O_NOCTTY);
    if (tty < 0) FailWithErrno("cannot open " + tty_path);
    MakeRaw(tty);
    close(tty);
  } catch (...) {
    close(master);
    throw;
  }
  return master;
}

bool ReadSeconds(const std::string& text, double max, double* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // isfinite is needed for NaN, which would pass both range comparisons.
  if (*end != '\0' || !std::isfinite(v) || v < 0 || v > max) return false;
  *value = v;
  return true;
}

timespec Interval(double seconds) {
  seconds = std::max(0.0, seconds);
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(seconds);
  // The fraction becomes nanoseconds: 1.25 gives 1 s and 250000000 ns.
  ts.tv_nsec = static_cast<long>((seconds - static_cast<double>(ts.tv_sec)) * 1e9);
  return ts;
}

}  // namespace gx5t::target
