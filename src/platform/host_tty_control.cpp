// Only the kernel's own tty headers here: see host_tty_control.h.
#include "platform/host_tty_control.h"

#include <asm/termbits.h>
#include <atomic>
#include <cerrno>
#include <linux/serial.h>
#include <sys/ioctl.h>

namespace gx5t::tty {

namespace {
// Reads errno straight after the ioctl in its argument, before another call can overwrite it.
int Result(int rc) { return rc < 0 ? errno : 0; }
std::atomic<unsigned long> g_modem_line_calls{0};  // atomic: also counted in signal handlers
}  // namespace

unsigned long ModemLineCalls() { return g_modem_line_calls.load(); }

int MakeRaw8N2(int fd) {
  struct termios2 t {};
  // Starts from the current settings, so the speed and the flags not named below survive.
  if (ioctl(fd, TCGETS2, &t) < 0) return errno;
  t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK);
  t.c_oflag &= ~OPOST;
  t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  // CSIZE is a field of several bits: it must be cleared before CS8 is put in.
  t.c_cflag &= ~(CSIZE | PARENB | CRTSCTS);
  t.c_cflag |= CS8 | CSTOPB | CREAD | CLOCAL | HUPCL;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return Result(ioctl(fd, TCSETS2, &t));
}

int SetSpeed(int fd, unsigned bits_per_second) {
  struct termios2 t {};
  if (ioctl(fd, TCGETS2, &t) < 0) return errno;
  // Clears the output rate code and the input one, IBSHIFT bits higher; old bits left in either
  // would mix with BOTHER, which makes the kernel take the numeric speeds below.
  t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
  t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  t.c_ispeed = bits_per_second;
  t.c_ospeed = bits_per_second;
  return Result(ioctl(fd, TCSETS2, &t));
}

int GetSpeed(int fd, unsigned* bits_per_second) {
  struct termios2 t {};
  if (ioctl(fd, TCGETS2, &t) < 0) return errno;
  *bits_per_second = t.c_ospeed;
  return 0;
}

int ProbeModemLines(int fd) {
  // Counted before the ioctl, so a failed probe counts too.
  ++g_modem_line_calls;
  int bits = 0;
  return Result(ioctl(fd, TIOCMGET, &bits));
}

int SetModemLines(int fd, bool dtr, bool rts) {
  ++g_modem_line_calls;
  int bits = 0;
  // TIOCMSET writes the whole set of output lines, so the present state is read first.
  if (ioctl(fd, TIOCMGET, &bits) < 0) return errno;
  bits &= ~(TIOCM_DTR | TIOCM_RTS);
  if (dtr) bits |= TIOCM_DTR;
  if (rts) bits |= TIOCM_RTS;
  return Result(ioctl(fd, TIOCMSET, &bits));
}

int DropModemLines(int fd) {
  ++g_modem_line_calls;
  int bits = TIOCM_DTR | TIOCM_RTS;
  // TIOCMBIC clears just the bits named, so this needs no read first.
  return Result(ioctl(fd, TIOCMBIC, &bits));
}

int OutputQueued(int fd, int* count) { return Result(ioctl(fd, TIOCOUTQ, count)); }

// A nonzero argument makes TCSBRK wait for the output; 0 would send a break.
int WaitUntilSent(int fd) { return Result(ioctl(fd, TCSBRK, 1)); }

int DiscardInput(int fd) { return Result(ioctl(fd, TCFLSH, TCIFLUSH)); }

int MakeExclusive(int fd) { return Result(ioctl(fd, TIOCEXCL)); }

int SetLowLatency(int fd, int* previous_flags, bool* changed) {
  *changed = false;
  struct serial_struct s {};
  if (ioctl(fd, TIOCGSERIAL, &s) < 0) return errno;
  *previous_flags = s.flags;
  // Already on: `changed` stays false, telling the caller there is nothing to put back.
  if (s.flags & ASYNC_LOW_LATENCY) return 0;
  s.flags |= ASYNC_LOW_LATENCY;
  if (ioctl(fd, TIOCSSERIAL, &s) < 0) return errno;
  *changed = true;
  return 0;
}

int RestoreSerialFlags(int fd, int flags) {
  struct serial_struct s {};
  // TIOCSSERIAL takes the whole structure, so it is read afresh and only the flags are replaced.
  if (ioctl(fd, TIOCGSERIAL, &s) < 0) return errno;
  s.flags = flags;
  return Result(ioctl(fd, TIOCSSERIAL, &s));
}

}  // namespace gx5t::tty
