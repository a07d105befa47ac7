#pragma once
// The COM port and extended speed setting: the port choice, then the
// extension baud-rate menu, in which the operator types a UART divisor; the
// link then runs at 115200 / divisor bit/s from the next opening on.
#include <array>
#include <string>

namespace gx5t {

class App;

// The divisor table as the operator sees it, two pairs a line. It is text
// only: the speed shown after the entry is computed, not looked up (so 11
// reads 10473 here and 10472 after the entry).
inline constexpr std::array<const char*, 10> kBaudRateTable = {
    "  192 :    600 bps,    96 :   1200 bps", "   64 :   1800 bps,    48 :   2400 bps",
    "   36 :   3200 bps,    32 :   3600 bps", "   24 :   4800 bps,    16 :   7200 bps",
    "   12 :   9600 bps,    11 :  10473 bps", "   10 :  11520 bps,     9 :  12800 bps",
    "    8 :  14400 bps,     7 :  16457 bps", "    6 :  19200 bps,     5 :  23040 bps",
    "    4 :  28800 bps,     3 :  38400 bps", "    2 :  57600 bps,     1 : 115200 bps",
};

// " 9600 bps" for divisor 12 (1 to 255): a space, the integer part of
// 115200 / divisor, " bps".
std::string SpeedText(int divisor);

// Port choice and divisor entry. Sets SelectedPort, ComBase, BaudDivisor
// and the "COM_PORT", "BO$" and "COM_SPEED" entries; the new speed text is
// also handed back in `speed_text`. A divisor that is not a whole number 1
// to 255 is asked for again. Does not save the configuration.
void SpeedMenu(App& app, std::string& speed_text);

}  // namespace gx5t
