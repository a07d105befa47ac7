#pragma once
#include <string>

namespace gx5t {

class App;

// Start-up, then the idle wait for key events. Returns only by EndProgram
// (the end key), which the caller catches to close down.
void RunProgram(App& app);
// Start-up up to the main menu: the configuration loaded, the working values
// derived, the lines off, the end key bound, the delay calibrated. The
// unattended write (cli/) runs this and then the write sequence.
void StartUp(App& app);

// Start-up's steps up to the configuration's name: the command tail read,
// the trap installed, the start directory noted, the configuration chosen
// and its name made absolute, the table's keys set. The unattended write
// takes these steps before it reads the configuration itself.
void TakeConfigFile(App& app);

// The pieces of start-up that the tests look at on their own.
void SetLaunchOption(App& app);
void ChooseConfigFile(App& app);
void MakeConfigNameAbsolute(App& app);

// A configuration's name made absolute against the directory `dir` (a
// final backslash, as a root's, is dropped first): a name with a drive
// stays as it is; any other goes below `dir`, also one that begins with a
// backslash.
std::string AbsoluteConfigName(std::string dir, const std::string& name);

}  // namespace gx5t
