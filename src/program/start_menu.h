#pragma once
#include <string>

namespace gx5t {

class App;

// The numbered list of the configuration files of the current directory;
// returns the chosen name (no path) or "" when the number names no file.
std::string StartMenu(App& app);

}  // namespace gx5t
