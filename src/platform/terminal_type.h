#pragma once
// Whether the terminal type in TERM can carry the program's screen: known
// to the terminal database and able to place the cursor anywhere. Apart
// from host_terminal.cpp because <term.h> defines a macro for every
// capability name (lines, columns ...).
#include <string>

namespace gx5t {

// "" when TERM names such a type for the terminal on `fd`; otherwise why
// not, in one line for the shell. Leaves nothing of the terminal changed.
std::string TerminalTypeProblem(int fd);

}  // namespace gx5t
