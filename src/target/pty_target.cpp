#include "target/pty_target.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "platform/host_clock.h"
#include "target/pty_io.h"

namespace gx5t::target {

namespace {

void WriteAll(int fd, const std::uint8_t* data, std::size_t n, off_t at) {
  while (n > 0) {
    ssize_t done = pwrite(fd, data, n, at);
    if (done < 0) {
      if (errno == EINTR) continue;
      FailWithErrno("cannot write the flash file");
    }
    data += done;
    n -= static_cast<std::size_t>(done);
    at += done;
  }
}

}  // namespace

PtyTarget::PtyTarget(const TargetOptions& options) : options_(options), board_(*this, options.faults) {
  master_ = OpenRawPty(tty_path_);

  if (!options_.flash_out.empty()) {
    flash_fd_ = open(options_.flash_out.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (flash_fd_ < 0) FailWithErrno("cannot create " + options_.flash_out);
  }
  board_.SetProgrammedHook([this](int page) { StoreProgrammedPage(page); });
  board_.OnLines(true, true);
}

PtyTarget::~PtyTarget() {
  if (flash_fd_ >= 0) close(flash_fd_);
  if (master_ >= 0) close(master_);
}

double PtyTarget::Now() { return event_time_ >= 0 ? event_time_ : MonotonicSeconds(); }

void PtyTarget::At(double t, std::function<void()> what) { events_.emplace(std::make_pair(t, sequence_++), std::move(what)); }

void PtyTarget::Send(std::uint8_t value) {
  const double start = std::max(Now(), tx_free_);
  tx_free_ = start + ByteTime();
  // The byte is handed to the writer when it has fully arrived.
  At(tx_free_, [this, value] {
    ssize_t done;
    do done = write(master_, &value, 1);
    while (done < 0 && errno == EINTR);
  });
}

void PtyTarget::StoreProgrammedPage(int page) {
  if (options_.verbose) {
    char line[64];
    std::snprintf(line, sizeof line, "programmed page %04X\n", page);
    std::fputs(line, stdout);
    std::fflush(stdout);
  }
  if (flash_fd_ < 0) return;
  // Pages between the end of the file and this one are erased flash.
  if (page >= flash_pages_in_file_) {
    std::vector<std::uint8_t> erased(static_cast<std::size_t>(kPageBytes) * 512, 0xFF);
    for (int p = flash_pages_in_file_; p < page; p += 512) {
      const int n = std::min(512, page - p);
      WriteAll(flash_fd_, erased.data(), static_cast<std::size_t>(n) * kPageBytes, static_cast<off_t>(p) * kPageBytes);
    }
    flash_pages_in_file_ = page + 1;
  }
  const auto bytes = board_.flash().Page(page);
  WriteAll(flash_fd_, bytes.data(), bytes.size(), static_cast<off_t>(page) * kPageBytes);
}

void PtyTarget::RunDueEvents() {
  while (!events_.empty()) {
    auto first = events_.begin();
    if (first->first.first > MonotonicSeconds()) break;
    auto node = events_.extract(first);
    event_time_ = node.key().first;
    node.mapped()();
    event_time_ = -1;
  }
}

void PtyTarget::TakeInput(double now) {
  std::uint8_t buffer[4096];
  for (;;) {
    ssize_t n = read(master_, buffer, sizeof buffer);
    if (n > 0) {
      writer_present_ = true;
      for (ssize_t i = 0; i < n; ++i) {
        rx_free_ = std::max(now, rx_free_) + ByteTime();
        const std::uint8_t value = buffer[i];
        At(rx_free_, [this, value] { board_.OnByte(value); });
      }
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return;
    SessionEnded();  // EIO: the writer closed the tty
    return;
  }
}

// The writer let go of the tty: whatever it was doing is over. The board
// starts afresh, as after a power cycle, for the next writer.
void PtyTarget::SessionEnded() {
  if (!writer_present_) return;
  writer_present_ = false;
  board_.OnLines(false, false);
  board_.OnLines(true, true);
}

void PtyTarget::Serve(const volatile std::sig_atomic_t& stop) {
  // Wake-ups as close to the asked time as the kernel can give: the pacing
  // of the answers depends on it.
  prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
  while (!stop) {
    RunDueEvents();
    double wait = 0.2;
    if (!events_.empty()) wait = std::min(wait, events_.begin()->first.first - MonotonicSeconds());
    pollfd p{master_, POLLIN, 0};
    timespec timeout = Interval(wait);
    int ready = ppoll(&p, 1, &timeout, nullptr);
    if (ready < 0) {
      if (errno == EINTR) continue;
      FailWithErrno("cannot wait for the pseudo-terminal");
    }
    if (ready == 0) continue;
    if (p.revents & POLLIN) {
      TakeInput(MonotonicSeconds());
    } else if (p.revents & (POLLHUP | POLLERR)) {
      // No writer holds the tty: look again a little later.
      SessionEnded();
      timespec pause = Interval(std::min(0.01, std::max(0.0, wait)));
      nanosleep(&pause, nullptr);
    }
  }
}

}  // namespace gx5t::target
