#include "runtime/timing.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/test_rig.h"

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

// What one busy-wait pass asks of the platform: clock readings, busy-wait
// steps and keyboard polls, counted under a virtual clock.
class CountingClock : public Clock {
 public:
  explicit CountingClock(VirtualClock& inner) : inner_(inner) {}
  double Now() override {
    ++readings;
    return inner_.Now();
  }
  void SleepUntil(double t) override { inner_.SleepUntil(t); }
  void Spin() override {
    ++spins;
    inner_.Spin();
  }
  long readings = 0, spins = 0;

 private:
  VirtualClock& inner_;
};

class CountingKeys : public KeySource {
 public:
  std::string Poll() override {
    ++polls;
    return "";
  }
  void WaitForKey(double) override {}
  long polls = 0;
};

struct PassWork {
  double readings, spins, polls;
};

// A pass of DelayMs must cost what a pass of the calibration cost, or the
// delays come out short (they did, by half, when only the calibration read
// the clock). Both loops must ask the platform for the same things per pass.
TEST(DelayMs, APassDoesTheSameWorkAsACalibrationPass) {
  testing::Rig rig;
  CountingClock clock(rig.clock);
  CountingKeys keys;
  App app(Platform{clock, keys, rig.display, rig.files, rig.ports}, "");
  auto per_pass = [&](auto&& run) {
    clock.readings = clock.spins = keys.polls = 0;
    run();
    const double passes = app.LoopCounter;
    return PassWork{clock.readings / passes, clock.spins / passes, keys.polls / passes};
  };
  PassWork calibration = per_pass([&] { CalibrateDelay(app); });
  ASSERT_GT(app.LoopCounter, 10000);
  PassWork delay = per_pass([&] { DelayMs(app, 50); });
  ASSERT_GT(app.LoopCounter, 4000);
  // Whole numbers per pass, apart from the few calls around the loops.
  for (double share : {calibration.readings, calibration.spins, calibration.polls})
    EXPECT_NEAR(share, std::round(share), 0.01);
  EXPECT_EQ(std::round(delay.readings), std::round(calibration.readings));
  EXPECT_EQ(std::round(delay.spins), std::round(calibration.spins));
  EXPECT_EQ(std::round(delay.polls), std::round(calibration.polls));
  EXPECT_GE(std::round(calibration.polls), 1);  // the end key is live in both
}

}  // namespace
}  // namespace gx5t
