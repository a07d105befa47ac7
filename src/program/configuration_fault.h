#pragma once
// What makes a loaded configuration unfit for a write, named by its entry:
// a write would otherwise fail later for a reason that hides the cause (a
// channel that does not open, a division by zero, a silent board at a
// speed nobody set), or stop early at a page nobody chose and look
// complete. Every write asks it before it touches the board: the menu's
// (through its settings) and the script's.
#include <string>

namespace gx5t {

class App;

// "" when the COM port, the speed and the last address entries can serve a
// write; otherwise the entry and what is wrong with it, in one line.
std::string ConfigurationFault(const App& app);

}  // namespace gx5t
