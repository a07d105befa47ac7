/*
 * Drives the event handling against a simulated keyboard, display and clock, so key presses and
 * terminal loss happen at exact virtual times. A test first schedules its keys, then moves time on
 * by idling or by running an operation, and then looks at how often the F1 handler ran or which
 * exception came out. EndProgram is how a pressed end key or a lost terminal shows. The fixture's
 * F1 handler stands for a long operation.
 */
#include "runtime/events.h"

#include <gtest/gtest.h>

#include <functional>

#include "program/main_menu.h"
#include "runtime/timing.h"
#include "support/test_rig.h"
#include "program/error_table.h"

namespace gx5t {
namespace {

class EventsTest : public ::testing::Test {
 protected:
  EventsTest() {
    // One pass costs 10 us in this rig, so 100 passes make a millisecond and the 1000 ms pause
    // below lasts one virtual second.
    rig.app.rt.timing.LoopsPerMs = 100;
    rig.app.rt.events.SetHandler(1, [this] {
      ++f1_runs;
      MaskFunctionKeys(rig.app);
      DelayMs(rig.app.rt, 1000);  // a long operation
      UnmaskFunctionKeys(rig.app);
    });
    UnmaskFunctionKeys(rig.app);
  }
  // Checks for events on each pass. A handler runs inside Check and moves the same clock, so F1 at
  // 0.1 under IdleFor(0.2) returns only after about 1.1 s. EndProgram passes straight through to
  // the caller.
  void IdleFor(double seconds) {
    double end = rig.clock.Now() + seconds;
    while (rig.clock.Now() < end) {
      rig.app.rt.events.Check();
      rig.clock.Spin();
    }
  }
  testing::Rig rig{"", {}, 1e-5};
  int f1_runs = 0;
};

TEST_F(EventsTest, ALiveKeyRunsItsHandlerBetweenSteps) {
  rig.keyboard.At(0.1, keys::F(1));
  IdleFor(0.2);
  EXPECT_EQ(f1_runs, 1);
}

TEST_F(EventsTest, AKeyPressedDuringAnOperationIsNeitherStartedThenNorLater) {
  rig.keyboard.At(0.1, keys::F(1));
  // The first operation lasts from 0.1 to about 1.1, so this press falls while the keys are
  // masked.
  rig.keyboard.At(0.5, keys::F(1));  // while the first operation runs
  IdleFor(3);
  EXPECT_EQ(f1_runs, 1);
}

TEST_F(EventsTest, KeysOutsideExtendedModeNeverGoLive) {
  EXPECT_TRUE(rig.app.rt.events.IsLive(1));
  EXPECT_TRUE(rig.app.rt.events.IsLive(4));
  for (int f : {2, 3, 5, 6, 7}) EXPECT_FALSE(rig.app.rt.events.IsLive(f)) << f;
}

TEST_F(EventsTest, TheEndKeyEndsEvenInTheMiddleOfAnOperation) {
  rig.app.rt.events.BindEndKey(keys::kEsc);
  rig.keyboard.At(0.1, keys::F(1));
  // F1 is then 0.2 s into its one-second pause, so the exception has to come out of the pause
  // itself.
  rig.keyboard.At(0.3, keys::kEsc);
  EXPECT_THROW(IdleFor(3), EndProgram);
  EXPECT_NEAR(rig.clock.Now(), 0.3, 1e-3);
}

TEST_F(EventsTest, TheEndKeyIsHeldWhileTheTrapRunsAndTakesEffectAfter) {
  rig.app.rt.events.BindEndKey(keys::kEsc);
  rig.app.rt.events.Hold(true);
  rig.keyboard.At(0, keys::kEsc);
  rig.clock.AdvanceTo(0.1);
  EXPECT_NO_THROW(rig.app.rt.events.Check());
  // No second press follows: the one taken under the hold must still count.
  rig.app.rt.events.Hold(false);
  EXPECT_THROW(rig.app.rt.events.Check(), EndProgram);
}

// Also when it comes as the key that overflows a full keystroke buffer:
// the buffer is dropped, the end key is not.
TEST_F(EventsTest, TheEndKeyAnswersTheTrapsKeyPromptAndEndsRightAfter) {
  for (std::size_t before : {std::size_t{0}, Events::kKeyboardBufferSize}) {
    // Hides the fixture's rig, so each round starts with its own clock, keyboard and unbound end
    // key.
    testing::Rig rig{"", {}, 1e-5};
    rig.app.rt.events.BindEndKey(keys::kEsc);
    InstallErrorTable(rig.app);
    rig.app.rt.MenuReady = true;
    for (std::size_t i = 0; i < before; ++i) rig.keyboard.At(1, "x");
    rig.keyboard.At(1, keys::kEsc);
    bool went_past_the_failure = false;
    EXPECT_THROW(rig.app.rt.trap.Run([&] {
      // The body fails just once, so running it again would let it return.
      if (!went_past_the_failure) {
        went_past_the_failure = true;
        throw Failure(kDeviceUnavailable);  // prints, then waits for a key
      }
    }),
                 ReturnToMenu)
        << before << " keys before";
    EXPECT_NEAR(rig.clock.Now(), 1, 0.1) << before << " keys before: no second key was needed";
    EXPECT_THROW(rig.app.rt.events.Check(), EndProgram) << "the first step after the recovery";
  }
}

// While the trap holds the events a live function key starts nothing: its
// operation would run inside the recovery.
TEST_F(EventsTest, NoFunctionKeyRunsWhileTheTrapHoldsTheEvents) {
  rig.app.rt.events.Hold(true);
  rig.keyboard.At(0.1, keys::F(1));
  IdleFor(0.2);
  EXPECT_EQ(f1_runs, 0);
  rig.app.rt.events.Hold(false);
  IdleFor(0.2);
  EXPECT_EQ(f1_runs, 0) << "nor later";
}

TEST_F(EventsTest, ATerminalThatGoesAwayEndsTheProgramAtOnce) {
  struct Case {
    const char* when;
    std::function<void()> run;
  } cases[] = {
      {"idle", [this] { IdleFor(3); }},
      {"in the middle of an operation", [this] {
         // This time is already past when the case runs, so F1 starts at the first check and the
         // hang-up comes 0.3 s into the operation.
         rig.keyboard.At(0.1, keys::F(1));
         IdleFor(3);
       }},
      {"before the end key is bound, in a line question", [this] { rig.app.rt.console.InputLine("   Input FILE NAME"); }},
      {"while the trap waits for a key", [this] {
         InstallErrorTable(rig.app);
         rig.app.rt.MenuReady = true;
         rig.app.rt.trap.Run([] { throw Failure(kDeviceUnavailable); });
       }},
  };
  for (const Case& c : cases) {
    rig.clock.AdvanceTo(rig.clock.Now() + 1);
    double gone = rig.clock.Now() + 0.3;
    rig.keyboard.HangUpAt(gone);
    try {
      c.run();
      ADD_FAILURE() << c.when << ": went on";
    } catch (const EndProgram& end) {
      EXPECT_EQ(end.status, kTerminalGoneStatus) << c.when;
    }
    EXPECT_NEAR(rig.clock.Now(), gone, 0.01) << c.when;
    // Moves the hang-up far ahead, so the next case starts with a terminal.
    rig.keyboard.HangUpAt(1e9);
  }
}

TEST_F(EventsTest, BeforeTheEndKeyIsBoundEscIsAnOrdinaryKeystroke) {
  rig.keyboard.At(0, keys::kEsc);
  EXPECT_EQ(rig.app.rt.events.TakeKeystroke(), keys::kEsc);
}

}  // namespace
}  // namespace gx5t
