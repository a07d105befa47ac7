/*
 * Passes bytes both ways between a new pseudo-terminal and a device, holding each byte until its
 * due time. Serve is one loop: it sends what is due, waits in ppoll for input or the next due
 * time, and has Take stamp and queue what arrived for the opposite side. When a writer leaves
 * after a session, both queues are emptied and the device is reopened.
 */
#include "target/pty_relay.h"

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

#include "platform/host_clock.h"
#include "target/pty_io.h"

namespace gx5t::target {

const char* RelayUsage() {
  return "Usage: gx5t-relay [OPTION]... DEVICE\n"
         "Passes bytes between a new pseudo-terminal and DEVICE (e.g. gx5t-target's tty)\n"
         "with the latency of a USB-serial adapter in each direction. The first line\n"
         "printed is the path of the new tty: give it to gx5t as --port 1=PATH.\n"
         "\n"
         "  --send-delay S     bytes from gx5t reach DEVICE S seconds later\n"
         "  --send-tick S      ... at the next tick of a timer of period S instead\n"
         "  --receive-delay S  bytes from DEVICE reach gx5t S seconds later\n"
         "  --receive-tick S   ... at the next tick of a timer of period S instead\n"
         "                     (FTDI latency timer: 0.016 by default, 0.001 low-latency;\n"
         "                     CH340: about --receive-delay 0.004)\n"
         "  --help             show this and exit\n";
}

RelayOptions ParseRelayOptions(const std::vector<std::string>& args) {
  RelayOptions o;
  for (std::size_t i = 0; i < args.size() && o.error.empty(); ++i) {
    const std::string& a = args[i];
    double* field = nullptr;
    if (a == "--help" || a == "-h") {
      o.help = true;
      continue;
    }
    if (a == "--send-delay") field = &o.send.fixed;
    if (a == "--send-tick") field = &o.send.tick;
    if (a == "--receive-delay") field = &o.receive.fixed;
    if (a == "--receive-tick") field = &o.receive.tick;
    if (field) {
      // The test for a next word must come first, because ++i then steps onto it; the message
      // quotes that value. A time of 10 is accepted, 10.5 is not.
      if (i + 1 >= args.size())
        o.error = a + " needs a value";
      else if (!ReadSeconds(args[++i], 10, field))
        o.error = a + ": not a time in seconds (0 to 10): " + args[i];
    } else if (!a.empty() && a[0] == '-') {
      o.error = "unknown option: " + a;
    } else if (o.device.empty()) {
      o.device = a;
    } else {
      o.error = "one DEVICE only: " + a;
    }
  }
  if (o.error.empty() && !o.help && o.device.empty()) o.error = "no DEVICE given";
  return o;
}

PtyRelay::PtyRelay(const RelayOptions& options) : options_(options) {
  // The ticks run from the relay's start, whatever the traffic.
  const double start = MonotonicSeconds();
  options_.send.phase = options_.receive.phase = start;
  master_ = OpenRawPty(tty_path_);
  OpenDevice();
}

PtyRelay::~PtyRelay() {
  if (device_ >= 0) close(device_);
  if (master_ >= 0) close(master_);
}

void PtyRelay::OpenDevice() {
  device_ = open(options_.device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (device_ < 0) FailWithErrno("cannot open " + options_.device);
  MakeRaw(device_);
}

// Reads until nothing is waiting, so the descriptor must be non-blocking. True means drained with
// the other end still open; false means end of file or an error, and bytes read before it stay
// queued.
bool PtyRelay::Take(int fd, const AdapterDelay& delay, std::deque<Held>& held) {
  std::uint8_t buffer[4096];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      // One due time serves the whole chunk, so bytes that were read together also become due
      // together.
      const double due = delay.After(MonotonicSeconds());
      for (ssize_t i = 0; i < n; ++i) held.push_back({due, buffer[i]});
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return true;
    return false;  // EIO: the other end closed
  }
}

void PtyRelay::PassDue(std::deque<Held>& held, int to, double now) {
  std::uint8_t out[4096];
  std::size_t n = 0;
  // Only the front is examined, which relies on due times not falling along the queue. At most
  // 4096 bytes leave in one call.
  while (!held.empty() && held.front().due <= now && n < sizeof out) {
    out[n++] = held.front().value;
    held.pop_front();
  }
  std::size_t done = 0;
  while (done < n) {
    ssize_t w = write(to, out + done, n - done);
    if (w > 0) {
      done += static_cast<std::size_t>(w);
    } else if (w < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // the other end is full or gone: the rest is lost, as on a line
    }
  }
}

void PtyRelay::Serve(const volatile std::sig_atomic_t& stop) {
  // Sets the timer slack to 1 ns; the usual 50 microseconds could be added to each timed wait.
  prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
  while (!stop) {
    const double now = MonotonicSeconds();
    PassDue(to_device_, device_, now);
    PassDue(to_writer_, master_, now);
    // The cap also bounds stopping: a signal that lands between the loop test and ppoll is noticed
    // within about 0.2 s. If more than 4096 bytes were due, the front is already late, the
    // difference is zero or negative, and Interval makes it an immediate return.
    double wait = 0.2;
    for (const auto* held : {&to_device_, &to_writer_})
      if (!held->empty()) wait = std::min(wait, held->front().due - now);
    pollfd p[2] = {{master_, POLLIN, 0}, {device_, POLLIN, 0}};
    timespec timeout = Interval(wait);
    int ready = ppoll(p, 2, &timeout, nullptr);
    if (ready < 0) {
      if (errno == EINTR) continue;
      FailWithErrno("cannot wait for the pseudo-terminals");
    }
    if (p[0].revents & POLLIN) {
      // A writer counts as present once its bytes were read and the tty was still open afterwards.
      // Waiting data goes before a hang-up, which is then handled on a later pass.
      if (Take(master_, options_.send, to_device_)) writer_present_ = true;
    } else if (p[0].revents & (POLLHUP | POLLERR)) {
      // No writer holds the tty. After a session, the device is let go
      // for a moment, so the board behind it starts afresh.
      if (writer_present_) {
        writer_present_ = false;
        to_device_.clear();
        to_writer_.clear();
        // The close has to come before the new open, or the device would stay held throughout and
        // the board would see no gap.
        close(device_);
        device_ = -1;
        OpenDevice();
      }
      // ppoll returns at once while the hang-up lasts, whatever its timeout, so without this pause
      // the loop would spin until a writer comes.
      timespec pause = Interval(0.01);
      nanosleep(&pause, nullptr);
    }
    // After a reopening above, revents still describes the old descriptor; the new one is
    // non-blocking too, so Take returns even if nothing is waiting.
    if (p[1].revents & POLLIN) Take(device_, options_.receive, to_writer_);
  }
}

}  // namespace gx5t::target
