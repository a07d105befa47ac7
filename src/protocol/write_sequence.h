#pragma once
// One complete writing run, from power-on of the target to the result on
// the screen: F1 writes the firmware application (WriteMode 3), F2 all
// (1: firmware, then individual data), F3 the individual data (2).
#include <string>

namespace gx5t {

class App;

// Reads WriteMode and the configuration; leaves NgCode 0 after success and
// the failure code after failure: 1 to 4 from the protocol, kImageRefused
// (5) for an image that was not read whole, holds a line that is not a
// page, or gives no page to write. The caller has cleared the work area and
// masked the function keys. An error that abandons the run (the error trap
// returning to the menu) still closes the channel, so the target is never
// left powered, and then goes on to the caller.
void RunWriteSequence(App& app);

// Seconds in the "###.##" form: rounded to two decimals, right-aligned in
// six characters; a value too wide for the field is printed in full behind
// a percent sign ("%1234.50").
std::string FormatWritingTime(double seconds);

}  // namespace gx5t
