// Only the kernel's tty headers here: <asm/termbits.h> and <termios.h>
// cannot share a translation unit.
#include "platform/rfc2217_termios2.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace gx5t::testing {

bool ReadLineSettings(int fd, LineSettings* s) {
  struct termios2 t {};
  if (ioctl(fd, TCGETS2, &t) < 0) return false;
  s->input_speed = t.c_ispeed;
  s->output_speed = t.c_ospeed;
  s->any_speed = (t.c_cflag & CBAUD) == BOTHER;
  s->eight_bits = (t.c_cflag & CSIZE) == CS8;
  s->two_stop_bits = (t.c_cflag & CSTOPB) != 0;
  s->parity = (t.c_cflag & PARENB) != 0;
  s->hardware_flow = (t.c_cflag & CRTSCTS) != 0;
  s->software_flow = (t.c_iflag & (IXON | IXOFF)) != 0;
  return true;
}

}  // namespace gx5t::testing
