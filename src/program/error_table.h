#pragma once
// The program's answers to failures, by code: what the trap prints, the
// recovery dialogue it runs (the path dialogue, a file name to use
// instead), and the recovery it then takes. Two sets of answers: the menu
// program's, for an operator at the keyboard, and a script's, which prints
// the same report but never asks and ends the run where the operator would
// be asked or the action repeated.
#include "runtime/error_trap.h"

namespace gx5t {

class App;
class Runtime;

// Makes the menu program's answers those of the app's error trap.
void InstallErrorTable(App& app);
// Makes a script's answers those of the app's error trap.
void InstallUnattendedAnswers(App& app);
// The same for a run that is no write (a conversion): the runtime alone.
void InstallUnattendedAnswers(Runtime& rt);

}  // namespace gx5t
