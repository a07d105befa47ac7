#pragma once

namespace gx5t {

class App;

// Start-up, then the idle wait for key events. Returns only by EndProgram
// (the end key), which the caller catches to close down.
void RunProgram(App& app);

// The pieces of start-up that the tests look at on their own.
void SetLaunchOption(App& app);
void ChooseConfigFile(App& app);
void MakeConfigNameAbsolute(App& app);

}  // namespace gx5t
