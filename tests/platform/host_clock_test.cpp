#include "platform/host_clock.h"

#include <gtest/gtest.h>

namespace gx5t {
namespace {

TEST(HostClock, SleepsUntilTheDeadlineAndNotBefore) {
  HostClock clock;
  double start = clock.Now();
  clock.SleepUntil(start + 0.02);
  double woke = clock.Now();
  EXPECT_GE(woke, start + 0.02);
  EXPECT_LT(woke, start + 1.0);  // a generous bound: only a hang fails it
  clock.SleepUntil(woke - 1);    // a deadline that has passed returns at once
  EXPECT_LT(clock.Now() - woke, 0.5);
}

}  // namespace
}  // namespace gx5t
