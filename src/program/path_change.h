#pragma once

namespace gx5t {
class App;
// Asks for the data directory, stores it under "PATH$" (ending in "\") and
// makes the directory it names (DataDirectory) the current directory, with
// its drive. An empty answer changes nothing.
void PathChange(App& app);
}  // namespace gx5t
