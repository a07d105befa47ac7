#pragma once
// The configuration file: a header line, one "KEY=value;" line per row of
// the table, and "END", each line ended by CR LF.
#include <string>
#include <vector>

namespace gx5t {

class Runtime;
class ConfigTable;

inline constexpr const char* kConfigHeader = "SANYO Flash ROM Writing soft GX5.EXE CONFIG File";

// The names of the files that match `pattern` (one trapped action).
std::vector<std::string> ListFiles(Runtime& rt, const std::string& pattern);
// Asks for the name of a new configuration file; the name always ends in CFG.
void NewConfigName(Runtime& rt, std::string& name);

// Loads the file into the table; rows the file does not name keep their
// values. An empty name is first asked for (NewConfigName).
void ReadConfig(Runtime& rt, ConfigTable& config, std::string& name);
// Saves the table under `name`. The old file is replaced only when every
// line was written; an existing file that is not a configuration file is
// never overwritten.
void WriteConfig(Runtime& rt, const ConfigTable& config, const std::string& name);
// Sets `baud_divisor` (BaudDivisor) from the speed text of row 5.
void ComSpeedDivisor(Runtime& rt, const ConfigTable& config, double& baud_divisor);

// The divisors the UART latch takes whole: the link runs at 115200 / divisor.
constexpr int kLowestDivisor = 1;
constexpr int kHighestDivisor = 255;
// The speed a divisor gives as the speed text shows it: the integer part
// of 115200 / divisor (10472 for 11).
long SpeedOfDivisor(int divisor);
// The divisor start-up derives from `speed` (115200 / speed rounded down)
// when the link runs at that speed with it: a divisor kLowestDivisor to
// kHighestDivisor whose SpeedOfDivisor is `speed`. 0 otherwise: a speed
// above 115200 gives 0, one below 452 a divisor the latch cuts to its low
// 8 bits, and any other (46080, 10473) a divisor whose speed is not the one
// shown.
int DivisorOfSpeed(double speed);

// The number that a text holds, as the console reads numbers from text:
// spaces are ignored and reading stops at the first character that cannot
// continue the number; 0 when there is none.
double NumberInText(const std::string& text);

}  // namespace gx5t
