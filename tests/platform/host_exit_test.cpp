#include "platform/host_exit.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>

namespace gx5t {
namespace {

std::string g_order;
void First() { g_order += "1"; }
void Second() { g_order += "2"; }
void Third() { g_order += "3"; }

TEST(EmergencyCleanup, RunsEachRegisteredCleanupOnceLatestFirst) {
  g_order.clear();
  AddEmergencyCleanup(First);
  AddEmergencyCleanup(Second);
  AddEmergencyCleanup(First);  // already there
  RunEmergencyCleanups();
  EXPECT_EQ(g_order, "21");
  RemoveEmergencyCleanup(First);  // its slot is taken again by a later one
  AddEmergencyCleanup(Third);
  AddEmergencyCleanup(First);
  g_order.clear();
  RunEmergencyCleanups();
  EXPECT_EQ(g_order, "132");
  RemoveEmergencyCleanup(First);
  RemoveEmergencyCleanup(Second);
  RemoveEmergencyCleanup(Third);
  g_order.clear();
  RunEmergencyCleanups();
  EXPECT_EQ(g_order, "");
}

void SayCleanedUp() {
  static const char kText[] = "cleanup ran\n";
  (void)!write(STDERR_FILENO, kText, sizeof kText - 1);
}

// The process ends by the signal itself (the shell sees 128 + signal), and
// the cleanups ran on the way.
void DieBy(int sig) {
  AddEmergencyCleanup(SayCleanedUp);
  InstallExitSignalHandlers();
  raise(sig);
}

TEST(EmergencyCleanupDeathTest, TerminatingSignalsRunTheCleanups) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (int sig : {SIGTERM, SIGINT, SIGHUP})
    EXPECT_EXIT(DieBy(sig), ::testing::KilledBySignal(sig), "cleanup ran") << sig;
}

TEST(EmergencyCleanupDeathTest, CrashSignalsRunTheCleanups) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(DieBy(SIGSEGV), ::testing::KilledBySignal(SIGSEGV), "cleanup ran");
  EXPECT_EXIT(
      {
        AddEmergencyCleanup(SayCleanedUp);
        InstallExitSignalHandlers();
        abort();
      },
      ::testing::KilledBySignal(SIGABRT), "cleanup ran");
  EXPECT_EXIT(
      {
        AddEmergencyCleanup(SayCleanedUp);
        InstallExitSignalHandlers();
        // A real fault, not a raise(): a store to a read-only page.
        void* page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        *static_cast<volatile int*>(page) = 1;
      },
      ::testing::KilledBySignal(SIGSEGV), "cleanup ran");
}

}  // namespace
}  // namespace gx5t
