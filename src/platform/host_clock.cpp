#include "platform/host_clock.h"

#include <cerrno>
#include <cmath>
#include <ctime>

namespace gx5t {

double MonotonicSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double HostClock::Now() { return MonotonicSeconds(); }

void HostClock::SleepUntil(double t) {
  if (!(t > MonotonicSeconds())) return;  // also refuses NaN
  double whole = std::floor(t);
  timespec deadline{};
  deadline.tv_sec = static_cast<time_t>(whole);
  deadline.tv_nsec = static_cast<long>((t - whole) * 1e9);
  if (deadline.tv_nsec >= 1000000000L) deadline.tv_nsec = 999999999L;
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

void HostClock::Spin() {
  // An empty statement the compiler must keep, and a memory clobber so the
  // caller's counter is stored on every pass as the calibration assumed.
  asm volatile("" ::: "memory");
}

}  // namespace gx5t
