#pragma once
// A keyboard for runs without a person (benchmarks, real-time tests):
// nothing is typed, except that a wait for a key (a closing "Press any key"
// prompt, a failure's prompt) is answered at once.
#include <string>

#include "platform/keyboard.h"

namespace gx5t {

class PromptAnswerer : public KeySource {
 public:
  std::string Poll() override {
    if (!asked_) return "";
    asked_ = false;
    return "x";
  }
  void WaitForKey(double) override { asked_ = true; }
  bool NothingPending() const override { return !asked_; }

 private:
  bool asked_ = false;
};

}  // namespace gx5t
