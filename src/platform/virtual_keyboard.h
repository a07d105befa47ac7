#pragma once
// A scripted keyboard in virtual time: each keystroke becomes readable at
// its time. When the program waits for a key and the script is spent, the
// run ends with ScriptSpent, so a test can never hang.
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/keyboard.h"
#include "platform/virtual_clock.h"

namespace gx5t {

struct ScriptSpent : std::runtime_error {
  ScriptSpent() : std::runtime_error("the keyboard script is spent") {}
};

class VirtualKeyboard : public KeySource {
 public:
  explicit VirtualKeyboard(VirtualClock& clock) : clock_(clock) {}

  // Keys typed `delay` seconds after the previous scripted key (or after
  // now, when none is pending).
  void Type(const std::string& keystroke, double delay = 0.01);
  // Each character of `text` as its own keystroke, then Enter.
  void TypeLine(const std::string& text, double delay = 0.01);
  void At(double t, const std::string& keystroke);
  // The terminal goes away at time t: from then on no keystroke comes.
  void HangUpAt(double t) { hang_up_at_ = t; }

  std::string Poll() override;
  void WaitForKey(double until) override;
  bool Gone() const override;
  bool NothingPending() const override;
  bool Spent() const { return script_.empty(); }

 private:
  VirtualClock& clock_;
  std::deque<std::pair<double, std::string>> script_;
  std::optional<double> hang_up_at_;
};

}  // namespace gx5t
