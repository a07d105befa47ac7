#include "runtime/timing.h"

#include <cmath>

#include "runtime/app.h"

namespace gx5t {

namespace {

constexpr double kCalibrationSeconds = 2.0;
// What a clock pause busy-waits at its end: a sleep on a loaded machine
// wakes up to a few hundred microseconds late.
constexpr double kSpunSeconds = 0.001;

// The one counting loop of both the calibration and the delay: passes until
// `passes` have run and the clock has reached `due`. Each pass is one
// increment, one busy-wait step, one event check, one reading of the clock
// and one comparison of both limits; the calibration runs it with no
// passes to count, the delay with both. Being the same code, a pass costs
// the same in each, whatever the event check does inside (it reads the
// clock only while a timer is armed, and the terminal once a millisecond).
[[gnu::noinline]] void CountPasses(App& app, double passes, double due) {
  app.LoopCounter = 0;
  bool more;
  do {
    app.LoopCounter += 1;
    app.os.clock.Spin();
    app.events.Check();
    more = (app.LoopCounter < passes) | (app.os.clock.Now() < due);  // both read every pass
  } while (more);
}

void ClockPause(App& app, double ms) {
  Clock& clock = app.os.clock;
  const double due = clock.Now() + ms / 1000;
  app.events.Check();
  clock.SleepUntil(due - kSpunSeconds);
  do {
    clock.Spin();
    app.events.Check();
  } while (clock.Now() < due);
}

// The calibration timer event, taken after the last pass.
void OnCalibrationTimer(App& app) {
  app.LoopsPerMs = app.LoopCounter / (kCalibrationSeconds * 1000);
  app.console.Print("  ");
  app.console.Print(PlainNumber(app.MeasureCount));
  app.console.Print(" times result.   1msec =");
  app.console.PrintLine(PlainNumber(app.LoopsPerMs));
  app.console.PrintLine(std::string(45, ' '));
  app.TimerState = "end";
}

}  // namespace

void CalibrateDelay(App& app) {
  app.MeasureCount = 0;
  app.console.Cls();
  app.console.Locate(10);
  app.console.PrintLine("   Now measuring basic timer. Wait...");
  app.MeasureCount += 1;
  const double due = app.os.clock.Now() + kCalibrationSeconds;
  app.TimerState = "";
  CountPasses(app, 0, due);
  OnCalibrationTimer(app);
}

void DelayMs(App& app, double ms) {
  if (app.Pauses == PauseKind::kClock) return ClockPause(app, ms);
  const double n = std::floor(ms * app.LoopsPerMs);
  CountPasses(app, n, app.os.clock.Now() + ms / 1000);
}

}  // namespace gx5t
