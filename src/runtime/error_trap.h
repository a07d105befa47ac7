#pragma once
// The one error trap. Every failing action runs inside Run(): a Failure
// thrown by it is answered by the installed answers with one of three
// recoveries: repeat the action, go on after it (its result stays missing),
// or return to the main menu. An action run inside another trapped action
// (a whole conversion, a whole menu) fails as part of that larger action.
// The trap is the mechanism alone: who answers (an operator, a script) is
// the answers' business.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/failure.h"

namespace gx5t {

class Runtime;

enum class Recovery { kRepeat, kGoOn, kReturnToMenu };

// Unwinds to the key handler frame, which unmasks the keys and redraws.
// A run from a script catches it as the end of the run.
struct ReturnToMenu {};

// What the program answers to failures.
struct TrapAnswers {
  // Prints, runs the recovery dialogue, and tells the recovery.
  std::function<Recovery(int code, const std::string& advice)> answer;
  // What a return to the main menu becomes before the menu exists: going
  // on, or the return itself (the run ends).
  Recovery before_menu = Recovery::kGoOn;
};

class ErrorTrap {
 public:
  // A repeat that fails the same way this often gives up and goes on, so a
  // failure that never goes away cannot hold the program in a loop.
  static constexpr int kMaxRepeats = 3;

  explicit ErrorTrap(Runtime& rt) : rt_(rt) {}

  // Until installed, failures pass through unanswered.
  void Install(TrapAnswers answers) { answers_ = std::move(answers); }
  bool Running() const { return running_; }
  // How many failing actions the trap has passed over, leaving their result
  // missing. Not counted: a reception error (57; the protocol's own checks
  // judge that attempt) and a missing file that the operator replaced (53;
  // the named file stands in its place). An operation that must not report
  // success over a missing result compares this before and after.
  int PassedOver() const { return static_cast<int>(passed_over_.size()); }
  // The first failure passed over after PassedOver() was `count`: the
  // reason an operation's result is missing (what follows from it, a read
  // of the channel it left closed, is not). Empty when none was.
  std::optional<Failure> PassedOverSince(int count) const {
    if (count < 0 || count >= PassedOver()) return std::nullopt;
    return passed_over_[static_cast<std::size_t>(count)];
  }
  // The failure the trap answered last; empty before the first.
  const std::optional<Failure>& LastFailure() const { return last_failure_; }

  template <class Action>
  void Run(Action&& action) {
    if (!answers_.answer || depth_ > 0 || running_) {
      action();
      return;
    }
    int repeats = 0;
    int last_code = 0;
    for (;;) {
      ++depth_;
      try {
        action();
        --depth_;
        return;
      } catch (const Failure& failure) {
        --depth_;
        repeats = failure.code == last_code ? repeats + 1 : 1;
        last_code = failure.code;
        switch (Handle(failure, repeats)) {
          case Recovery::kRepeat: continue;
          case Recovery::kGoOn: return;
          case Recovery::kReturnToMenu: throw ReturnToMenu{};
        }
      } catch (...) {
        --depth_;
        throw;
      }
    }
  }

  // Key handlers run nested from the event check, possibly inside an
  // action; their own actions are trapped on their own.
  int EnterHandler() { int saved = depth_; depth_ = 0; return saved; }
  void LeaveHandler(int saved) { depth_ = saved; }

 private:
  Recovery Handle(const Failure& failure, int repeats);
  Runtime& rt_;
  TrapAnswers answers_;
  bool running_ = false;
  int depth_ = 0;
  std::vector<Failure> passed_over_;
  std::optional<Failure> last_failure_;
};

}  // namespace gx5t
