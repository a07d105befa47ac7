#pragma once
// The line settings of a tty as the kernel holds them (termios2), read on
// the device side of the RFC 2217 tests: from a pseudo-terminal's master,
// they are those of its slave, the device ser2net serves.
namespace gx5t::testing {

struct LineSettings {
  unsigned input_speed = 0, output_speed = 0;
  bool any_speed = false;  // BOTHER: the rate is taken as given, not from the table
  bool eight_bits = false, two_stop_bits = false, parity = false;
  bool hardware_flow = false, software_flow = false;
};

// False when the ioctl fails.
bool ReadLineSettings(int fd, LineSettings* settings);

}  // namespace gx5t::testing
