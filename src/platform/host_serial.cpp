#include "platform/host_serial.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "platform/clock.h"
#include "platform/failure.h"
#include "platform/host_console.h"
#include "platform/host_device_scan.h"
#include "platform/host_exit.h"
#include "platform/host_tty_control.h"

namespace gx5t {

namespace {

constexpr double kMaxWaitSlice = 0.020;   // seconds; key events stay responsive
constexpr double kWriteStallLimit = 2.0;  // seconds a full output buffer may last
constexpr double kDrainMargin = 1.0;      // seconds beyond the queued bytes' wire time

// The descriptors held open, for the exit cleanup that may run inside a
// signal handler: plain atomics, no allocation, no locks.
constexpr int kSlots = 16;
constexpr int kReserved = -2;
struct OpenDevice {
  std::atomic<int> fd{-1};
  std::atomic<int> saved_flags{0};
  std::atomic<bool> restore_flags{false};
};
OpenDevice g_open[kSlots];

// Notes a device held open. The cleanups that drop its lines when the
// program is killed or suspended come with it (registering again keeps one).
OpenDevice* Record(int fd) {
  AddEmergencyCleanup(DropSerialLinesForExit);
  AddSuspendAction(DropSerialLinesForStop);
  for (OpenDevice& slot : g_open) {
    int expected = -1;
    if (slot.fd.compare_exchange_strong(expected, kReserved)) {
      slot.restore_flags = false;
      slot.fd = fd;
      return &slot;
    }
  }
  return nullptr;  // more devices than slots: HUPCL still drops the lines at exit
}

OpenDevice* SlotOf(int fd) {
  for (OpenDevice& slot : g_open)
    if (slot.fd.load() == fd) return &slot;
  return nullptr;
}

void RestoreAndDrop(OpenDevice& slot, int fd) {
  tty::DropModemLines(fd);
  if (slot.restore_flags.load()) tty::RestoreSerialFlags(fd, slot.saved_flags.load());
}

double Monotonic() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// No such node, or a node with no hardware behind it (a /dev/ttyS* whose
// UART the machine does not have answers EIO, ENXIO or ENODEV).
bool IsAbsence(int err) { return err == ENOENT || err == ENOTDIR || err == ENXIO || err == ENODEV || err == EIO; }

int ToPollMs(double seconds) { return static_cast<int>(std::ceil(std::max(0.0, seconds) * 1000)); }

timespec ToTimespec(double seconds) {
  const double whole = std::floor(seconds);
  return timespec{static_cast<time_t>(whole), static_cast<long>((seconds - whole) * 1e9)};
}

}  // namespace

void DropSerialLinesForExit() {
  for (OpenDevice& slot : g_open) {
    int fd = slot.fd.load();
    if (fd >= 0) RestoreAndDrop(slot, fd);
  }
}

// Suspended: the lines go down; the device stays held and its latency
// mode stays, since the program goes on after SIGCONT.
void DropSerialLinesForStop() {
  for (OpenDevice& slot : g_open) {
    int fd = slot.fd.load();
    if (fd >= 0) tty::DropModemLines(fd);
  }
}

HostSerialPort::HostSerialPort(Clock& clock, std::string path) : clock_(clock), path_(std::move(path)) { Open(); }

HostSerialPort::~HostSerialPort() { Release(); }

// The device is claimed (flock, then TIOCEXCL) before any modem-line call:
// a device that another program holds is reported busy and left exactly
// as it is; its lines are that program's (TIOCEXCL alone does not keep
// root out, the lock does).
void HostSerialPort::Open() {
  // Refused before the open: not even the lines of such a tty are touched.
  if (std::string reason = ReservedTerminalReason(path_); !reason.empty())
    throw DeviceFailure(kDeviceUnavailable, reason);
  fd_ = open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) {
    int err = errno;
    if (err == EBUSY) throw DeviceFailure(kDeviceUnavailable, path_ + " is in use by another program");
    // A port the user may not open is a device the operator has to see to,
    // like a missing one (68), not a write-protected disk (70).
    std::string text = "cannot open " + path_ + ": " +
                       (err == EACCES || err == EPERM ? std::string("permission denied") : std::strerror(err));
    if (std::string advice = DeviceAccessAdvice(err, ReadNodeOwnership(path_)); !advice.empty()) text += "; " + advice;
    if (IsAbsence(err)) throw DeviceAbsent(DeviceFailure(kDeviceUnavailable, text));
    throw DeviceFailure(kDeviceUnavailable, text);
  }
  auto give_back = [this] {  // not claimed: close without touching the device
    close(fd_);
    fd_ = -1;
  };
  if (!isatty(fd_)) {
    give_back();
    throw DeviceFailure(kDeviceUnavailable, path_ + " is not a serial device");
  }
  if (flock(fd_, LOCK_EX | LOCK_NB) < 0 && errno == EWOULDBLOCK) {
    give_back();
    throw DeviceFailure(kDeviceUnavailable, path_ + " is in use by another program");
  }
  tty::MakeExclusive(fd_);
  // Opening raised DTR and RTS, which would power the target: down at once.
  tty::DropModemLines(fd_);
  Record(fd_);
  try {
    if (int err = tty::MakeRaw8N2(fd_)) Gone(err, "cannot set the line format");
    int probe = tty::ProbeModemLines(fd_);
    if (probe != 0 && probe != ENOTTY && probe != EINVAL) Gone(probe, "cannot read the modem lines");
    has_modem_lines_ = probe == 0;
    int previous_flags = 0;
    bool changed = false;
    if (tty::SetLowLatency(fd_, &previous_flags, &changed) == 0 && changed) {
      if (OpenDevice* slot = SlotOf(fd_)) {
        slot->saved_flags = previous_flags;
        slot->restore_flags = true;
      }
    }
    SetSpeed(9600);
    DiscardInput();
  } catch (...) {
    Release();
    throw;
  }
}

void HostSerialPort::Release() {
  if (fd_ < 0) return;
  if (OpenDevice* slot = SlotOf(fd_)) {
    RestoreAndDrop(*slot, fd_);
    slot->fd = -1;
  } else {
    tty::DropModemLines(fd_);
  }
  close(fd_);
  fd_ = -1;
}

void HostSerialPort::Gone(int err, const char* what) {
  Lose(DeviceFailure(kDeviceUnavailable, path_ + ": " + what + ": " + std::strerror(err)));
}

void HostSerialPort::CheckNotHungUp(short revents) {
  if (revents & (POLLERR | POLLHUP | POLLNVAL)) Gone(EIO, "the device hung up");
}

void HostSerialPort::SetSpeed(unsigned bits_per_second) {
  if (int err = tty::SetSpeed(fd_, bits_per_second)) {
    if (err == EINVAL)
      throw DeviceFailure(kIllegalArgument, path_ + " does not take " + std::to_string(bits_per_second) + " bit/s");
    Gone(err, "cannot set the speed");
  }
  unsigned taken = 0;
  if (int err = tty::GetSpeed(fd_, &taken)) Gone(err, "cannot read the speed");
  speed_ = taken ? taken : bits_per_second;
}

void HostSerialPort::SetModemLines(bool dtr, bool rts) {
  if (!has_modem_lines_) return;
  if (int err = tty::SetModemLines(fd_, dtr, rts)) Gone(err, "cannot switch DTR and RTS");
}

void HostSerialPort::Write(const std::uint8_t* data, std::size_t n) {
  const double limit = Monotonic() + kWriteStallLimit;
  while (n > 0) {
    ssize_t written = write(fd_, data, n);
    if (written > 0) {
      data += written;
      n -= static_cast<std::size_t>(written);
      continue;
    }
    int err = written < 0 ? errno : EIO;
    if (err == EINTR) continue;
    if (err != EAGAIN) Gone(err, "write failed");
    // The driver's buffer is full: it empties at line speed, as there is
    // no flow control; a device that takes nothing for this long is dead.
    double left = limit - Monotonic();
    if (left <= 0) Gone(ETIMEDOUT, "the device takes no data");
    pollfd p{fd_, POLLOUT, 0};
    if (poll(&p, 1, ToPollMs(std::min(left, kMaxWaitSlice))) < 0 && errno != EINTR) Gone(errno, "poll failed");
    CheckNotHungUp(p.revents);
  }
}

std::size_t HostSerialPort::Read(std::uint8_t* buffer, std::size_t capacity) {
  for (;;) {
    ssize_t got = read(fd_, buffer, capacity);
    if (got > 0) return static_cast<std::size_t>(got);
    // With one byte to wait for, a read of 0 means the tty was hung up.
    if (got == 0) Gone(EIO, "the device hung up");
    if (errno == EINTR) continue;
    if (errno == EAGAIN) return 0;
    Gone(errno, "read failed");
  }
}

std::size_t HostSerialPort::ReadWithin(std::uint8_t* buffer, std::size_t capacity, double until) {
  const double left = std::min(until - clock_.Now(), kMaxWaitSlice);
  if (left > 0) {
    pollfd p{fd_, POLLIN, 0};
    const timespec timeout = ToTimespec(left);
    const int ready = ppoll(&p, 1, &timeout, nullptr);
    if (ready < 0) {
      if (errno == EINTR) return 0;
      Gone(errno, "poll failed");
    }
    CheckNotHungUp(p.revents);
    if (ready == 0) return 0;
  }
  return Read(buffer, capacity);
}

// Bounded: the queued bytes' time on the wire and a margin, then the
// driver's own wait for the transmitter to empty.
void HostSerialPort::Drain() {
  int queued = 0;
  if (int err = tty::OutputQueued(fd_, &queued)) Gone(err, "cannot read the output queue");
  const double limit = Monotonic() + kDrainMargin + queued * 11.0 / std::max(1u, speed_);
  while (queued > 0) {
    if (Monotonic() > limit) Gone(ETIMEDOUT, "the output does not drain");
    pollfd p{fd_, 0, 0};
    poll(&p, 1, 1);
    CheckNotHungUp(p.revents);
    if (int err = tty::OutputQueued(fd_, &queued)) Gone(err, "cannot read the output queue");
  }
  for (;;) {
    int err = tty::WaitUntilSent(fd_);
    if (err == 0) return;
    if (err != EINTR) Gone(err, "drain failed");
  }
}

void HostSerialPort::DiscardInput() {
  if (int err = tty::DiscardInput(fd_)) Gone(err, "cannot discard input");
}

}  // namespace gx5t
