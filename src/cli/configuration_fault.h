#pragma once
// What makes a loaded configuration unfit for a write from a script, named
// by its entry: a write would otherwise fail later for a reason that hides
// the cause (a channel that does not open, a division by zero, a silent
// board at a speed nobody set).
#include <string>

namespace gx5t {

class App;

// "" when the COM port and the speed entries can serve a write; otherwise
// the entry and what is wrong with it, in one line.
std::string ConfigurationFault(const App& app);

}  // namespace gx5t
