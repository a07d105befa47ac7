#pragma once
// The clock of the real program: CLOCK_MONOTONIC, which neither jumps when
// the time of day is set nor wraps at midnight.
#include "platform/clock.h"

namespace gx5t {

class HostClock : public Clock {
 public:
  double Now() override;
  // Sleeps with clock_nanosleep on an absolute deadline, so a signal that
  // interrupts the sleep does not stretch it.
  void SleepUntil(double t) override;
  // Does nothing, but is never optimised away: the calibrated busy-wait
  // counts these passes, so each must cost the same every time.
  void Spin() override;
};

// The monotonic reading in seconds; what HostClock::Now() returns.
double MonotonicSeconds();

}  // namespace gx5t
