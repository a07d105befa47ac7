/*
 * Keeps keystrokes in a queue sorted by time and compares them with the virtual clock: Poll hands
 * out the front one once its time is reached, WaitForKey moves the clock towards it, and after a
 * hang-up neither does anything.
 */
#include "platform/virtual_keyboard.h"

#include <algorithm>

namespace gx5t {

void VirtualKeyboard::Type(const std::string& keystroke, double delay) {
  // With the last key at 2.0 s, now at 1.5 s and a delay of 0.01 s, the new key comes at 2.01 s.
  double base = script_.empty() ? clock_.Now() : std::max(script_.back().first, clock_.Now());
  script_.emplace_back(base + delay, keystroke);
}

void VirtualKeyboard::TypeLine(const std::string& text, double delay) {
  for (char c : text) Type(std::string(1, c), delay);
  Type(keys::kEnter, delay);
}

void VirtualKeyboard::At(double t, const std::string& keystroke) {
  // upper_bound places the key behind those with the same time, so equal times are read in the
  // order added.
  auto it = std::upper_bound(script_.begin(), script_.end(), t,
                             [](double v, const auto& e) { return v < e.first; });
  script_.emplace(it, t, keystroke);
}

bool VirtualKeyboard::Gone() const { return hang_up_at_ && clock_.Reached(*hang_up_at_); }

bool VirtualKeyboard::NothingPending() const {
  return !Gone() && (script_.empty() || !clock_.Reached(script_.front().first));
}

std::string VirtualKeyboard::Poll() {
  if (Gone()) return "";
  if (script_.empty() || !clock_.Reached(script_.front().first)) return "";
  std::string k = script_.front().second;
  script_.pop_front();
  return k;
}

void VirtualKeyboard::WaitForKey(double until) {
  if (Gone()) return;
  if (hang_up_at_) until = std::min(until, *hang_up_at_);
  // A hang-up still to come ends the wait, so an empty script throws only without one.
  if (script_.empty() && !hang_up_at_) throw ScriptSpent();
  clock_.AdvanceTo(script_.empty() ? until : std::min(until, script_.front().first));
}

}  // namespace gx5t
