#include "shell/timing.h"

#include <cmath>

#include "shell/app.h"

namespace gx5t {

namespace {

// One pass of either loop: one increment, one event check, one comparison.
// Both loops are built from this, so a pass costs the same in each.
inline void Pass(App& app) {
  app.LoopCounter += 1;
  app.os.clock.Spin();
  app.events.Check();
}

void CountUntilEnd(App& app) {
  app.LoopCounter = 0;
  do {
    Pass(app);
  } while (app.TimerState != "end");
}

}  // namespace

void CalibrateDelay(App& app) {
  app.MeasureCount = 0;
  app.console.Cls();
  app.console.Locate(10);
  app.console.PrintLine("   Now measuring basic timer. Wait...");
  app.MeasureCount += 1;
  app.events.ArmTimer(2.0, [&app] {
    app.events.DisarmTimer();
    app.LoopsPerMs = app.LoopCounter / 2000;
    app.console.Print("  ");
    app.console.Print(PlainNumber(app.MeasureCount));
    app.console.Print(" times result.   1msec =");
    app.console.PrintLine(PlainNumber(app.LoopsPerMs));
    app.console.PrintLine(std::string(45, ' '));
    app.TimerState = "end";
  });
  app.TimerState = "";
  CountUntilEnd(app);
}

void DelayMs(App& app, double ms) {
  const double n = std::floor(ms * app.LoopsPerMs);
  app.LoopCounter = 0;
  do {
    Pass(app);
  } while (app.LoopCounter < n);
}

}  // namespace gx5t
