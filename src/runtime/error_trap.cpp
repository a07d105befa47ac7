#include "runtime/error_trap.h"

#include "runtime/runtime.h"

namespace gx5t {

Recovery ErrorTrap::Handle(const Failure& failure, int repeats) {
  running_ = true;
  last_failure_ = failure;
  rt_.events.Hold(true);
  // What the trap prints stays until the operator has seen it (a reception
  // error prints only once the protocol's retries are spent, and its answer
  // keeps it then).
  if (failure.code != kDeviceIoError) rt_.console.KeepOnScreen();
  rt_.os.display.FailureReport(true);
  Recovery recovery;
  try {
    recovery = answers_.answer(failure.code, failure.advice);
    if (recovery == Recovery::kRepeat && repeats >= kMaxRepeats) {
      rt_.console.PrintLine("  The same failure again: this action is passed over.");
      rt_.console.KeepOnScreen();
      recovery = Recovery::kGoOn;
    }
  } catch (const Failure& again) {
    // A failure inside the recovery itself (the typed name does not exist
    // either, the listing fails): say so and leave the operation.
    rt_.console.Print(" Err CODE = ");
    rt_.console.PrintLine(PlainNumber(again.code));
    rt_.console.PrintLine("  The recovery failed; the operation is abandoned.");
    rt_.console.KeepOnScreen();
    recovery = Recovery::kReturnToMenu;
  } catch (...) {
    running_ = false;
    rt_.events.Hold(false);
    rt_.os.display.FailureReport(false);
    throw;
  }
  running_ = false;
  rt_.events.Hold(false);
  rt_.os.display.FailureReport(false);
  // Before the main menu exists there is no menu to return to.
  if (recovery == Recovery::kReturnToMenu && !rt_.MenuReady) recovery = answers_.before_menu;
  if (recovery == Recovery::kGoOn && failure.code != kDeviceIoError && failure.code != kFileNotFound)
    passed_over_.push_back(failure);
  return recovery;
}

}  // namespace gx5t
