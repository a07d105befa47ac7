#pragma once
// The ttys that are never a board's port: the system console, which the
// kernel (and often a login) writes to, and the terminal this program runs
// in. Opening either as a port would send sync bytes into it and leave it
// raw at the board's speed.
#include <string>
#include <vector>

namespace gx5t {

// The ttys the kernel's console goes to (/sys/class/tty/console/active
// under `root`), "tty0" taken as the virtual console in front.
std::vector<std::string> ConsoleTtyNames(const std::string& root = "/");

// Why the device at `path` may not serve as a board's port: it is the
// system console or this program's own terminal (its standard input,
// output or error, or its controlling terminal). "" when it may, also when
// `path` is no character device (opening it tells what it is).
std::string ReservedTerminalReason(const std::string& path);

}  // namespace gx5t
