#pragma once
// The serial link to the target board, as the configuration and the
// operator chose it: the COM port, the speed (as the standard opening's
// BaudPrefix and as the direct opening's divisor) and the UART base
// address the line control switches. The serial code reads and sets it;
// the menu program keeps it in its App.
#include <cstdint>
#include <string>

namespace gx5t {

struct SerialLink {
  std::string SelectedPort;
  std::string BaudPrefix;
  double BaudDivisor = 0;
  std::uint16_t ComBase = 0;
};

}  // namespace gx5t
