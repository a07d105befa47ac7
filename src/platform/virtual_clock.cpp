#include "platform/virtual_clock.h"

namespace gx5t {

void VirtualClock::Schedule(double t, std::function<void()> what) {
  queue_.emplace(std::make_pair(t, sequence_++), std::move(what));
}

double VirtualClock::NextEventTime(double otherwise) const {
  return queue_.empty() ? otherwise : queue_.begin()->first.first;
}

void VirtualClock::AdvanceTo(double t) {
  if (advancing_) {  // an event that waits: time is already moving
    if (t > now_) now_ = t;
    return;
  }
  advancing_ = true;
  while (!queue_.empty() && queue_.begin()->first.first <= t) {
    auto node = queue_.extract(queue_.begin());
    if (node.key().first > now_) now_ = node.key().first;
    node.mapped()();
  }
  if (t > now_) now_ = t;
  advancing_ = false;
}

}  // namespace gx5t
