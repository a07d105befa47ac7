#pragma once
// Time for the whole program. Elapsed times and time-outs use the monotonic
// reading, so nothing breaks when the time of day passes midnight.

namespace gx5t {

class Clock {
 public:
  virtual ~Clock() = default;
  // Monotonic seconds from an arbitrary origin.
  virtual double Now() = 0;
  // Sleeps in the OS until Now() >= t (returns at once when t has passed).
  virtual void SleepUntil(double t) = 0;
  // One pass of a busy-wait loop. The host does nothing; virtual time
  // advances by a fixed quantum so calibrated delays are exact in tests.
  virtual void Spin() = 0;
};

}  // namespace gx5t
