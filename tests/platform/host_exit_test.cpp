#include "platform/host_exit.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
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

// Ctrl-Z: the suspend actions run first, then the handler that was there
// before (ncurses', which gives the terminal back and stops the process);
// with none the process stops by itself. Either way it goes on after
// SIGCONT, and a second Ctrl-Z works the same.
volatile sig_atomic_t g_events = 0;  // suspend action: +1, earlier handler: +10
void CountSuspend() { g_events = g_events + 1; }
void EarlierHandler(int) {
  g_events = g_events + 10;
  // What ncurses does: stop by the default action, then take its place back.
  struct sigaction dfl {}, mine {};
  dfl.sa_handler = SIG_DFL;
  sigaction(SIGTSTP, &dfl, &mine);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  kill(getpid(), SIGTSTP);
  sigaction(SIGTSTP, &mine, nullptr);
}

TEST(SuspendActions, RunBeforeTheProcessStopsAndItGoesOnAfterContinue) {
  for (bool earlier : {false, true}) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      setpgid(0, 0);  // not an orphaned group, so the stop is not discarded
      if (earlier) signal(SIGTSTP, EarlierHandler);
      AddSuspendAction(CountSuspend);
      InstallExitSignalHandlers();
      raise(SIGTSTP);
      raise(SIGTSTP);
      _exit(g_events);
    }
    for (int stop = 0; stop < 2; ++stop) {
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
      ASSERT_TRUE(WIFSTOPPED(status)) << earlier << " stop " << stop;
      kill(child, SIGCONT);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), earlier ? 22 : 2) << "suspend actions +1, earlier handler +10, per stop";
  }
}

}  // namespace
}  // namespace gx5t
