#pragma once
// The short fixed pauses (2.5, 10, 20, 50 ms), in one of two kinds. The
// menu program busy-waits passes of a counting loop, measured at start-up
// on the screen the operators know; a run from a script, which nobody
// watches, measures nothing and waits on the monotonic clock from the start.

namespace gx5t {

class App;

enum class PauseKind {
  // Passes of the calibrated loop; a pause ends once its passes are counted
  // and its time has passed on the clock, so a calibration that a busy
  // machine starved (too few passes a millisecond) can only lengthen it.
  kCalibrated,
  // Sleeps on the monotonic clock all but the last part, which it
  // busy-waits, since a sleep may end late.
  kClock,
};

// Counts busy-wait passes for 2 seconds and sets LoopsPerMs.
void CalibrateDelay(App& app);
// Waits `ms` milliseconds, the kind App::Pauses says: calibrated,
// floor(ms * LoopsPerMs) passes, at least one, and no less than `ms` by
// the clock.
void DelayMs(App& app, double ms);

}  // namespace gx5t
