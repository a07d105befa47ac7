#pragma once
// The short fixed pauses (2.5, 10, 20, 50 ms), in one of two kinds. The
// menu program busy-waits passes of a counting loop, measured at start-up
// on the screen the operators know; a run from a script, which nobody
// watches, measures nothing and waits on the monotonic clock from the start.
#include <string>

namespace gx5t {

class Runtime;

enum class PauseKind {
  // Passes of the calibrated loop; a pause ends once its passes are counted
  // and its time has passed on the clock, so a calibration that a busy
  // machine starved (too few passes a millisecond) can only lengthen it.
  kCalibrated,
  // Sleeps on the monotonic clock all but the last part, which it
  // busy-waits, since a sleep may end late.
  kClock,
};

// The pauses' kind and the calibration's values. The counter is a double:
// it counts exactly far beyond what a fast machine reaches in the 2-second
// calibration.
struct Timing {
  PauseKind Pauses = PauseKind::kCalibrated;
  double LoopsPerMs = 0;
  double LoopCounter = 0;
  std::string TimerState;
  double MeasureCount = 0;
};

// Counts busy-wait passes for 2 seconds and sets LoopsPerMs.
void CalibrateDelay(Runtime& rt);
// Waits `ms` milliseconds, the kind Timing::Pauses says: calibrated,
// floor(ms * LoopsPerMs) passes, at least one, and no less than `ms` by
// the clock.
void DelayMs(Runtime& rt, double ms);

}  // namespace gx5t
