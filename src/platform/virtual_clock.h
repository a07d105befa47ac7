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
  explicit VirtualClock(double spin_cost = 1e-6) : spin_cost_(spin_cost) {}

  double Now() override { return now_; }
  void SleepUntil(double t) override { AdvanceTo(t); }
  void Spin() override { AdvanceTo(now_ + spin_cost_); }

  // Runs `what` when time reaches `t` (at once, on the next advance, when t
  // has passed). Events at the same time run in the order scheduled.
  void Schedule(double t, std::function<void()> what);
  // The time of the next scheduled event, or `otherwise` when none.
  double NextEventTime(double otherwise) const;
  void AdvanceTo(double t);

  double spin_cost() const { return spin_cost_; }

 private:
  double now_ = 0;
  double spin_cost_;
  std::uint64_t sequence_ = 0;
  std::multimap<std::pair<double, std::uint64_t>, std::function<void()>> queue_;
  bool advancing_ = false;
};

}  // namespace gx5t
