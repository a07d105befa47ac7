#pragma once
// The program's answers to failures, by code: what the trap prints, the
// recovery dialogue it runs (the path dialogue, a file name to use
// instead), and the recovery it then takes.
#include <string>

#include "runtime/error_trap.h"

namespace gx5t {

class App;

// Prints, runs the recovery dialogue, and tells the recovery.
Recovery HandleRuntimeError(App& app, int code, const std::string& advice = {});
// Makes these the answers of the app's error trap.
void InstallErrorTable(App& app);

}  // namespace gx5t
