/*
 * Keeps events in a map ordered by nanosecond and then by scheduling number, and runs those that
 * are due while time moves forward.
 */
#include "platform/virtual_clock.h"

namespace gx5t {

void VirtualClock::Schedule(double t, std::function<void()> what) {
  queue_.emplace(std::make_pair(ToNs(t), sequence_++), std::move(what));
}

double VirtualClock::NextEventTime(double otherwise) const {
  return queue_.empty() ? otherwise : static_cast<double>(queue_.begin()->first.first) * 1e-9;
}

void VirtualClock::AdvanceToNs(std::int64_t t) {
  // The outer loop still runs whatever is due by its own t.
  if (advancing_) {  // an event that waits: time is already moving
    if (t > now_ns_) now_ns_ = t;
    return;
  }
  advancing_ = true;
  while (!queue_.empty() && queue_.begin()->first.first <= t) {
    // Taken out before it runs, so the event may schedule others; one due by t runs in this same
    // loop.
    auto node = queue_.extract(queue_.begin());
    if (node.key().first > now_ns_) now_ns_ = node.key().first;
    node.mapped()();
  }
  if (t > now_ns_) now_ns_ = t;
  advancing_ = false;
}

}  // namespace gx5t
