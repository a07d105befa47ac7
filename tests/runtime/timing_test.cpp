#include "runtime/timing.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/test_rig.h"

namespace gx5t {
namespace {

// A pass costs 10 us here (100 passes a millisecond). The pause runs
// floor(ms x LoopsPerMs) passes, at least one, and goes on while its time
// has not passed on the clock: a LoopsPerMs below the machine's own rate
// (a calibration that other work starved, or none) cannot shorten it.
TEST(DelayMs, RunsItsPassesAndLastsItsTime) {
  struct Case {
    double loops_per_ms, ms, passes;
  } cases[] = {
      {1000.5, 2.5, 2501},  // 2501.25 rounds down; the passes take longer than the time
      {1000, 0, 1},         // never fewer than one pass
      {100, 10, 1000},      // the calibration was right: both end together
      {0.3, 2, 200},        // below one pass: the clock decides
      {0, 50, 5000},        // before calibration: the clock alone
      {50, 20, 2000},       // a starved calibration, half the rate: still 20 ms
  };
  for (const Case& c : cases) {
    testing::Rig rig;
    rig.app.rt.timing.LoopsPerMs = c.loops_per_ms;
    const double start = rig.clock.Now();
    DelayMs(rig.app.rt, c.ms);
    EXPECT_EQ(rig.app.rt.timing.LoopCounter, c.passes) << c.loops_per_ms << " x " << c.ms;
    EXPECT_GE(rig.clock.Now() - start, c.ms / 1000 - 1e-12) << c.loops_per_ms << " x " << c.ms;
  }
}

// A clock that busy machine slows: while `busy`, every busy-wait pass costs
// three times as long (the counting loop got a third of a core).
class LoadedClock : public Clock {
 public:
  explicit LoadedClock(VirtualClock& inner) : inner_(inner) {}
  double Now() override { return inner_.Now(); }
  void SleepUntil(double t) override { inner_.SleepUntil(t); }
  void Spin() override {
    inner_.Spin();
    if (busy) {
      inner_.Spin();
      inner_.Spin();
    }
  }
  bool busy = false;

 private:
  VirtualClock& inner_;
};

// Calibrated on a busy machine, used on a quiet one: the pauses are as long
// as asked, not a third of it; calibrated on a quiet machine and used on a
// busy one, they are longer, as the passes say.
TEST(DelayMs, ACalibrationOnABusyMachineCanOnlyLengthenAPause) {
  for (const bool busy_while_calibrating : {true, false}) {
    SCOPED_TRACE(busy_while_calibrating);
    testing::Rig rig;
    LoadedClock clock(rig.clock);
    App app(Platform{clock, rig.keyboard, rig.display, rig.files, rig.ports}, "");
    clock.busy = busy_while_calibrating;
    CalibrateDelay(app.rt);
    EXPECT_NEAR(app.rt.timing.LoopsPerMs, busy_while_calibrating ? 100.0 / 3 : 100, 0.01);
    clock.busy = !busy_while_calibrating;
    for (const double ms : {2.5, 10.0, 20.0, 50.0}) {
      const double start = clock.Now();
      DelayMs(app.rt, ms);
      const double taken = (clock.Now() - start) * 1000;
      if (busy_while_calibrating)
        EXPECT_NEAR(taken, ms, 0.011) << ms;  // within a pass of the time asked
      else
        EXPECT_NEAR(taken, 3 * ms, 0.031) << ms;  // the passes, at three times their cost
    }
  }
}

TEST(CalibrateDelay, MeasuresExactlyInVirtualTimeAndShowsItsLines) {
  testing::Rig rig("", {}, /*spin_cost=*/1e-5);  // 100 passes a millisecond
  CalibrateDelay(rig.app.rt);
  EXPECT_EQ(rig.app.rt.timing.LoopsPerMs, 100);
  EXPECT_EQ(rig.app.rt.timing.TimerState, "end");
  EXPECT_EQ(rig.display.Row(10), "   Now measuring basic timer. Wait...");
  EXPECT_EQ(rig.display.Row(11), "   1  times result.   1msec = 100");
  EXPECT_EQ(rig.display.RawRow(12).substr(0, 45), std::string(45, ' '));
  EXPECT_NEAR(rig.clock.Now(), 2.0, 1e-9);
  // The delays built on it then last what they say.
  double before = rig.clock.Now();
  DelayMs(rig.app.rt, 2.5);
  EXPECT_NEAR(rig.clock.Now() - before, 0.0025, 1e-9);
}

TEST(CalibrateDelay, CountsBeyondTheSinglePrecisionCeiling) {
  // 2^24 passes in 2 s would stop a single-precision counter.
  testing::Rig rig("", {}, /*spin_cost=*/2.0 / 20000000);
  CalibrateDelay(rig.app.rt);
  EXPECT_EQ(rig.app.rt.timing.LoopsPerMs, 10000);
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
    const double passes = app.rt.timing.LoopCounter;
    return PassWork{clock.readings / passes, clock.spins / passes, keys.polls / passes};
  };
  PassWork calibration = per_pass([&] { CalibrateDelay(app.rt); });
  ASSERT_GT(app.rt.timing.LoopCounter, 10000);
  PassWork delay = per_pass([&] { DelayMs(app.rt, 50); });
  ASSERT_GT(app.rt.timing.LoopCounter, 4000);
  // Whole numbers per pass, apart from the few calls around the loops.
  for (double share : {calibration.readings, calibration.spins, calibration.polls})
    EXPECT_NEAR(share, std::round(share), 0.01);
  EXPECT_EQ(std::round(delay.readings), std::round(calibration.readings));
  EXPECT_EQ(std::round(delay.spins), std::round(calibration.spins));
  EXPECT_EQ(std::round(delay.polls), std::round(calibration.polls));
  EXPECT_GE(std::round(calibration.polls), 1);  // the end key is live in both
}

// The pauses of a run from a script: no calibration, the time asked on the
// clock, mostly asleep (virtual time jumps), busy-waiting only the end.
TEST(DelayMs, AClockPauseSleepsAndSpinsOnlyItsEnd) {
  testing::Rig rig;
  CountingClock clock(rig.clock);
  App app(Platform{clock, rig.keyboard, rig.display, rig.files, rig.ports}, "");
  app.rt.timing.Pauses = PauseKind::kClock;
  for (const double ms : {0.0, 2.5, 10.0, 20.0, 50.0}) {
    clock.spins = 0;
    const double start = clock.Now();
    DelayMs(app.rt, ms);
    EXPECT_NEAR((clock.Now() - start) * 1000, ms, 0.011) << ms;  // within a pass
    EXPECT_GE(clock.Now() - start, ms / 1000 - 1e-12) << ms;
    EXPECT_LE(clock.spins, 6) << ms;  // 50 us of 10-us passes at most
  }
  EXPECT_EQ(app.rt.timing.LoopsPerMs, 0);
}

}  // namespace
}  // namespace gx5t
