#include "runtime/timing.h"

#include <algorithm>
#include <cmath>

#include "runtime/runtime.h"

namespace gx5t {

namespace {

constexpr double kCalibrationSeconds = 2.0;
// What a clock pause busy-waits at its end: a sleep ends up to the timer
// slack (50 us for an ordinary process) after the time asked, and later on
// a loaded machine. A tenth of the pause, at most 50 us, covers the slack;
// a pause may end a fifth late, so each stays on time with a wake-up up to
// 0.55 ms late at 2.5 ms and 2.05 ms at 10 ms. Each spun microsecond is CPU
// that every board of a gang pays in each of its five pauses.
constexpr double kMostSpunSeconds = 0.00005;
constexpr double kSpunPart = 0.1;

// The one counting loop of both the calibration and the delay: passes until
// `passes` have run and the clock has reached `due`. Each pass is one
// increment, one busy-wait step, one event check, one reading of the clock
// and one comparison of both limits; the calibration runs it with no
// passes to count, the delay with both. Being the same code, a pass costs
// the same in each, whatever the event check does inside (it reads the
// clock only while a timer is armed, and the terminal once a millisecond).
[[gnu::noinline]] void CountPasses(Runtime& rt, double passes, double due) {
  rt.timing.LoopCounter = 0;
  bool more;
  do {
    rt.timing.LoopCounter += 1;
    rt.os.clock.Spin();
    rt.events.Check();
    more = (rt.timing.LoopCounter < passes) | (rt.os.clock.Now() < due);  // both read every pass
  } while (more);
}

void ClockPause(Runtime& rt, double ms) {
  Clock& clock = rt.os.clock;
  const double due = clock.Now() + ms / 1000;
  rt.events.Check();
  clock.SleepUntil(due - std::min(kMostSpunSeconds, kSpunPart * ms / 1000));
  do {
    clock.Spin();
    rt.events.Check();
  } while (clock.Now() < due);
}

// The calibration timer event, taken after the last pass.
void OnCalibrationTimer(Runtime& rt) {
  rt.timing.LoopsPerMs = rt.timing.LoopCounter / (kCalibrationSeconds * 1000);
  rt.console.Print("  ");
  rt.console.Print(PlainNumber(rt.timing.MeasureCount));
  rt.console.Print(" times result.   1msec =");
  rt.console.PrintLine(PlainNumber(rt.timing.LoopsPerMs));
  rt.console.PrintLine(std::string(45, ' '));
  rt.timing.TimerState = "end";
}

}  // namespace

void CalibrateDelay(Runtime& rt) {
  rt.timing.MeasureCount = 0;
  rt.console.Cls();
  rt.console.Locate(10);
  rt.console.PrintLine("   Now measuring basic timer. Wait...");
  rt.timing.MeasureCount += 1;
  const double due = rt.os.clock.Now() + kCalibrationSeconds;
  rt.timing.TimerState = "";
  CountPasses(rt, 0, due);
  OnCalibrationTimer(rt);
}

void DelayMs(Runtime& rt, double ms) {
  if (rt.timing.Pauses == PauseKind::kClock) return ClockPause(rt, ms);
  const double n = std::floor(ms * rt.timing.LoopsPerMs);
  CountPasses(rt, n, rt.os.clock.Now() + ms / 1000);
}

}  // namespace gx5t
