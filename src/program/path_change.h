#pragma once

namespace gx5t {
class App;
// Asks for the data directory, stores it under "PATH$" (ending in "\") and
// makes it the current directory and drive. An empty answer changes nothing.
void PathChange(App& app);
}  // namespace gx5t
