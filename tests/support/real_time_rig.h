#pragma once
// The write in real time on the host seams (monotonic clock, host files,
// the host serial port), against the programs built beside the tests
// (gx5t-target, gx5t-relay) on pseudo-terminals: their paths, a pty whose
// master the test holds, page images with their bytes, and the unattended
// write of APP.SFL on COM1.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "image/sfl_format.h"
#include "platform/host_clock.h"
#include "platform/host_files.h"
#include "platform/host_serial_ports.h"
#include "platform/prompt_answerer.h"
#include "platform/virtual_display.h"
#include "protocol/write_sequence.h"
#include "program/app.h"
#include "support/write_setup.h"
#include "support/test_files.h"

namespace gx5t::testing {

// A program of this build (gx5t-target, gx5t-relay).
inline std::string BuiltProgram(const char* name) { return std::string(GX5T_BINARY_DIR) + "/" + name; }

// Reads up to `n` bytes from `fd` within `seconds`; `last_at`, when given,
// gets the time the last one came.
inline std::vector<std::uint8_t> ReadUpTo(int fd, std::size_t n, double seconds, double* last_at = nullptr) {
  std::vector<std::uint8_t> got;
  const double until = MonotonicSeconds() + seconds;
  while (got.size() < n && MonotonicSeconds() < until) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 5) <= 0) continue;
    std::uint8_t buffer[512];
    ssize_t r = read(fd, buffer, std::min(sizeof buffer, n - got.size()));
    if (r > 0) {
      got.insert(got.end(), buffer, buffer + r);
      if (last_at) *last_at = MonotonicSeconds();
    }
  }
  return got;
}

// A pseudo-terminal whose master the test holds: `path()` is the device a
// program under test opens.
class Pty {
 public:
  Pty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) throw std::runtime_error("no pty");
    path_ = ptsname(master_);
  }
  ~Pty() { close(master_); }
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;
  int master() const { return master_; }
  const std::string& path() const { return path_; }
  void Write(const std::vector<std::uint8_t>& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // What arrives within `seconds`, up to `n` bytes.
  std::vector<std::uint8_t> Read(std::size_t n, double seconds = 3.0) { return ReadUpTo(master_, n, seconds); }

 private:
  int master_ = -1;
  std::string path_;
};

// An image of whole pages from address 0: its SFL text and the bytes the
// flash holds once it is written.
struct PageImage {
  std::string sfl, bytes;
};

// `byte_at(page, i)` gives byte i of the page.
template <class ByteAt>
PageImage MakePageImage(int pages, ByteAt byte_at) {
  PageImage image;
  for (int page = 0; page < pages; ++page) {
    PageBytes bytes;
    for (int i = 0; i < kPageSize; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(byte_at(page, i));
    image.sfl += FormatPageLine(static_cast<std::uint32_t>(page), bytes) + "\r\n";
    image.bytes.append(bytes.begin(), bytes.end());
  }
  return image;
}

// The program on the host seams, drive C: and the current directory being
// `dir`, COM1 mapped to `device`, set up for the unattended write of
// APP.SFL from `start_page` to `last_address` (write mode 3).
class HostWriteRig {
 public:
  HostWriteRig(const TempDir& dir, const std::string& device, const std::string& start_page,
               const std::string& last_address)
      : files(dir.path()), ports(clock), app(Platform{clock, keys, display, files, ports}, "") {
    files.MapDrive('C', dir.path());
    ports.MapPort(1, device);
    SetUpUnattendedWrite(app, start_page, last_address);
    app.write.WriteMode = 3;
  }

  void Write() { RunWriteSequence(app.rt, app.write, WriteSettingsOf(app)); }
  // Every line the write has shown, in order.
  std::vector<std::string> Lines() const { return display.Transcript(); }
  bool Shown(const std::string& line) const {
    const auto lines = Lines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  HostClock clock;
  PromptAnswerer keys;
  VirtualDisplay display;
  HostFileSystem files;
  HostSerialPorts ports;
  App app;
};

}  // namespace gx5t::testing
