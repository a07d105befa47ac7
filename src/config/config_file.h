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

// The number that a text holds, as the console reads numbers from text:
// spaces are ignored and reading stops at the first character that cannot
// continue the number; 0 when there is none.
double NumberInText(const std::string& text);

}  // namespace gx5t
