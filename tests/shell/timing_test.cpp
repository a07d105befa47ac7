#include "shell/timing.h"

#include <gtest/gtest.h>

#include "test_rig.h"

namespace gx5t {
namespace {

TEST(DelayMs, RunsFloorOfMsTimesLoopsPassesAndAtLeastOne) {
  struct Case {
    double loops_per_ms, ms, passes;
  } cases[] = {
      {1000.5, 2.5, 2501},  // 2501.25 rounds down
      {1000, 0, 1},         // never fewer than one pass
      {0.3, 2, 1},          // below one pass
      {0, 50, 1},           // before calibration
      {100, 10, 1000},
  };
  for (const Case& c : cases) {
    testing::Rig rig;
    rig.app.LoopsPerMs = c.loops_per_ms;
    DelayMs(rig.app, c.ms);
    EXPECT_EQ(rig.app.LoopCounter, c.passes) << c.loops_per_ms << " x " << c.ms;
  }
}

TEST(CalibrateDelay, MeasuresExactlyInVirtualTimeAndShowsItsLines) {
  testing::Rig rig("", {}, /*spin_cost=*/1e-5);  // 100 passes a millisecond
  CalibrateDelay(rig.app);
  EXPECT_EQ(rig.app.LoopsPerMs, 100);
  EXPECT_EQ(rig.app.TimerState, "end");
  EXPECT_EQ(rig.display.Row(10), "   Now measuring basic timer. Wait...");
  EXPECT_EQ(rig.display.Row(11), "   1  times result.   1msec = 100");
  EXPECT_EQ(rig.display.RawRow(12).substr(0, 45), std::string(45, ' '));
  EXPECT_NEAR(rig.clock.Now(), 2.0, 1e-9);
  // The delays built on it then last what they say.
  double before = rig.clock.Now();
  DelayMs(rig.app, 2.5);
  EXPECT_NEAR(rig.clock.Now() - before, 0.0025, 1e-9);
}

TEST(CalibrateDelay, CountsBeyondTheSinglePrecisionCeiling) {
  // 2^24 passes in 2 s would stop a single-precision counter.
  testing::Rig rig("", {}, /*spin_cost=*/2.0 / 20000000);
  CalibrateDelay(rig.app);
  EXPECT_EQ(rig.app.LoopsPerMs, 10000);
}

}  // namespace
}  // namespace gx5t
