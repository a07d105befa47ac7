#pragma once
// The settings of an unattended write to the simulated board on COM1 at
// 115200 bit/s, as the tests and benchmarks run it: machine type "I", the
// firmware image APP.SFL (individual data ID.SFL) in the current directory,
// the error trap installed and the menu taken as drawn.
#include <string>

namespace gx5t {

class App;

void SetUpUnattendedWrite(App& app, const std::string& start_page, const std::string& last_address);

}  // namespace gx5t
