#pragma once
// One complete writing run, from power-on of the target to the result on
// the screen: F1 writes the firmware application (WriteMode 3), F2 all
// (1: firmware, then individual data), F3 the individual data (2).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/failure.h"

namespace gx5t {

class Runtime;
struct WriteSettings;
struct WriteState;

// Where a run that did not complete went wrong.
enum class WriteFailureClass {
  kNone,
  kBoard,   // NgCode 1 to 4: the board did not answer as it must
  kImage,   // an image that could not be opened or read whole, or was refused
  kDevice,  // the serial device: missing, busy, refused or vanished
};

// An image the run opened and wrote from.
struct ImageRead {
  std::string name;  // as opened (the file the operator named in its place, if one)
  // Of the bytes the writer read, taken as it read them; "" when it did not
  // read the file to its end.
  std::string sha256;
};

// What one writing run did: the report on the screen and the result of a
// run from a script are both made from it.
struct WriteResult {
  int ng_code = 0;  // 0 after success; 1 to 4 from the protocol; kImageRefused; kSettingsRefused
  bool completed = false;  // every page acknowledged, its checksum matched, the images read whole
  // The error trap ended the run (its answer was the return to the menu);
  // the channels are closed and the target is off.
  bool abandoned = false;
  WriteFailureClass failure_class = WriteFailureClass::kNone;
  // The failure the trap met that ended the run or left an image unread.
  std::optional<Failure> failure;
  std::string message;  // the writer's own line about the end, without leading blanks
  int pages_written = 0;  // acknowledged with a matching checksum
  int retries = 0;        // extra attempts of pages
  std::uint16_t firmware_sum = 0;
  double seconds = 0;  // from the first sync byte to the result
  std::vector<ImageRead> images;  // in the order written
};

// The class of a failure the trap met: a serial device's, or an image's
// (every file the write sequence opens is an image).
WriteFailureClass ClassOfFailure(const Failure& failure);

// The NgCode of a run refused before it began: its settings' refusal.
constexpr int kSettingsRefused = 6;

// Reads WriteMode and the configuration; leaves NgCode 0 after success and
// the failure code after failure: 1 to 4 from the protocol, kImageRefused
// (5) for an image that was not read whole, holds a line that is not a
// page, or gives no page to write, kSettingsRefused (6) for settings that
// carry a refusal (nothing is sent, no line changes). The caller has cleared the work area and
// masked the function keys. An error that abandons the run (the error trap
// returning to the menu) still closes the channel, so the target is never
// left powered, and comes back as `abandoned`: the menu program then goes
// back to the menu.
WriteResult RunWriteSequence(Runtime& rt, WriteState& write, const WriteSettings& settings);

// Seconds in the "###.##" form: rounded to two decimals, right-aligned in
// six characters; a value too wide for the field is printed in full behind
// a percent sign ("%1234.50").
std::string FormatWritingTime(double seconds);

}  // namespace gx5t
