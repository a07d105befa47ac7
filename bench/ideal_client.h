#pragma once
// The floor of a write rig: the fastest client the protocol allows, on the
// same board and the same pseudo-terminal as the program. It powers
// nothing and pauses nowhere; it sends one sync byte at a time and waits
// for its echo, hands each frame and each program command to the driver in
// one write, and blocks in poll() for every answer. What it takes is what
// the board and the line cost; whatever the program takes beyond it is
// what the program adds.
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace gx5t::bench {

struct IdealFigures {
  double seconds = -1;  // open to the last checksum; < 0 when it failed
  double cpu = 0;       // of this thread meanwhile
};

namespace ideal {

inline double Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

inline double ThreadCpu() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Reads exactly `n` bytes within `limit` seconds.
inline bool ReadExactly(int fd, std::uint8_t* out, std::size_t n, double limit) {
  const double until = Now() + limit;
  while (n > 0) {
    const double left = until - Now();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left * 1000) + 1) < 0) return false;
    const ssize_t got = read(fd, out, n);
    if (got > 0) {
      out += got;
      n -= static_cast<std::size_t>(got);
    } else if (got == 0) {
      return false;
    }
  }
  return true;
}

inline bool WriteAll(int fd, const std::uint8_t* data, std::size_t n) {
  while (n > 0) {
    const ssize_t put = write(fd, data, n);
    if (put > 0) {
      data += put;
      n -= static_cast<std::size_t>(put);
    } else {
      pollfd p{fd, POLLOUT, 0};
      if (poll(&p, 1, 1000) <= 0) return false;
    }
  }
  return true;
}

// Sends `value` until it comes back (at most 3 s); other bytes are dropped.
inline bool Sync(int fd, std::uint8_t value) {
  const double until = Now() + 3;
  while (Now() < until) {
    if (!WriteAll(fd, &value, 1)) return false;
    std::uint8_t answer = 0;
    if (ReadExactly(fd, &answer, 1, 0.05) && answer == value) {
      // Echoes of sync bytes sent before this one may still be on the way.
      while (ReadExactly(fd, &answer, 1, 0.002)) {
      }
      return true;
    }
  }
  return false;
}

}  // namespace ideal

// Writes `flash` (whole pages from page 0) through the tty `path`.
inline IdealFigures IdealWrite(const std::string& path, const std::string& flash) {
  IdealFigures f;
  const double cpu_start = ideal::ThreadCpu();
  const double start = ideal::Now();
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return f;
  termios t{};
  tcgetattr(fd, &t);
  cfmakeraw(&t);
  t.c_cflag |= CSTOPB | CLOCAL | CREAD;
  cfsetspeed(&t, B115200);
  tcsetattr(fd, TCSANOW, &t);
  bool good = ideal::Sync(fd, 0x00) && ideal::Sync(fd, 0x5A);
  const std::size_t pages = flash.size() / 128;
  for (std::size_t page = 0; good && page < pages; ++page) {
    std::vector<std::uint8_t> frame = {0x57, static_cast<std::uint8_t>(page >> 8), static_cast<std::uint8_t>(page)};
    unsigned sum = frame[1] + frame[2];
    for (std::size_t i = 0; i < 128; ++i) {
      const auto b = static_cast<std::uint8_t>(flash[page * 128 + i]);
      frame.push_back(b);
      sum += b;
    }
    sum &= 0xFFFF;
    frame.push_back(static_cast<std::uint8_t>(sum >> 8));
    frame.push_back(static_cast<std::uint8_t>(sum));
    std::uint8_t ack = 0, answer[3] = {};
    static const std::uint8_t kProgram[] = {0xAA, 0x55, 0xA0};
    good = ideal::WriteAll(fd, frame.data(), frame.size()) && ideal::ReadExactly(fd, &ack, 1, 1) && ack == 0x05 &&
           ideal::WriteAll(fd, kProgram, 3) && ideal::ReadExactly(fd, answer, 3, 2) && answer[0] == 0x05 &&
           (answer[1] << 8 | answer[2]) == static_cast<int>(sum);
  }
  close(fd);
  if (good) f.seconds = ideal::Now() - start;
  f.cpu = ideal::ThreadCpu() - cpu_start;
  return f;
}

}  // namespace gx5t::bench
