#pragma once
// The calibrated busy wait of the short fixed pauses (2.5, 10, 20, 50 ms).

namespace gx5t {

class App;

// Counts busy-wait passes for 2 seconds and sets LoopsPerMs.
void CalibrateDelay(App& app);
// Busy-waits `ms` milliseconds: floor(ms * LoopsPerMs) passes, at least one.
void DelayMs(App& app, double ms);

}  // namespace gx5t
