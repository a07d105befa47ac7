#pragma once
// Virtual time for tests and benchmarks: time moves only when the program
// waits (SleepUntil) or busy-waits (Spin), and whatever is scheduled in the
// simulated world (a byte arriving, a scripted key) happens exactly at its
// time, in time order.
#include <cstdint>
#include <functional>
#include <map>
#include <utility>

#include "platform/clock.h"

namespace gx5t {

class VirtualClock : public Clock {
 public:
  // `spin_cost` is the virtual duration of one busy-wait pass.
  explicit VirtualClock(double spin_cost = 1e-6) : spin_cost_ns_(ToNs(spin_cost)) {}

  double Now() override { return static_cast<double>(now_ns_) * 1e-9; }
  void SleepUntil(double t) override { AdvanceTo(t); }
  void Spin() override { AdvanceToNs(now_ns_ + spin_cost_ns_); }

  // Runs `what` when time reaches `t` (at once, on the next advance, when t
  // has passed). Events at the same time run in the order scheduled.
  void Schedule(double t, std::function<void()> what);
  // The time of the next scheduled event, or `otherwise` when none.
  double NextEventTime(double otherwise) const;
  // Afterwards Now() >= t, also when t falls between two nanoseconds.
  void AdvanceTo(double t) { AdvanceToNs(ToNsAtLeast(t)); }
  // True once time has reached t. Waits compare through this, never with
  // Now() < t, so that a wait until t always ends after AdvanceTo(t).
  bool Reached(double t) const { return ToNs(t) <= now_ns_; }

  double spin_cost() const { return static_cast<double>(spin_cost_ns_) * 1e-9; }

 private:
  // Time is counted in whole nanoseconds, so that a run of busy-wait
  // passes adds up exactly.
  static std::int64_t ToNs(double t) { return static_cast<std::int64_t>(t * 1e9 + (t >= 0 ? 0.5 : -0.5)); }
  // The nearest nanosecond, or the one after it when that would read as
  // earlier than t: a wait for t must not end with Now() < t.
  static std::int64_t ToNsAtLeast(double t) {
    std::int64_t ns = ToNs(t);
    if (static_cast<double>(ns) * 1e-9 < t) ++ns;
    return ns;
  }
  void AdvanceToNs(std::int64_t t);
  std::int64_t now_ns_ = 0;
  std::int64_t spin_cost_ns_;
  std::uint64_t sequence_ = 0;
  std::multimap<std::pair<std::int64_t, std::uint64_t>, std::function<void()>> queue_;
  bool advancing_ = false;
};

}  // namespace gx5t
