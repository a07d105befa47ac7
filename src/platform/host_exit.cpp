#include "platform/host_exit.h"

#include <signal.h>

#include <atomic>
#include <cerrno>

namespace gx5t {

namespace {

constexpr int kMaxCleanups = 8;
std::atomic<EmergencyCleanup> g_cleanups[kMaxCleanups];
std::atomic<unsigned> g_order[kMaxCleanups];  // when each slot was filled
std::atomic<unsigned> g_next_order{1};
std::atomic<bool> g_installed{false};
volatile sig_atomic_t g_handling = 0;

constexpr int kMaxSuspendActions = 4;
std::atomic<EmergencyCleanup> g_suspend_actions[kMaxSuspendActions];
struct sigaction g_previous_stop {};  // what was installed for SIGTSTP before us

constexpr int kTerminatingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

void OnFatalSignal(int sig) {
  // A second signal while the cleanups run (a crash inside one of them)
  // must not run them again: go straight to the default action.
  if (!g_handling) {
    g_handling = 1;
    RunEmergencyCleanups();
  }
  RaiseWithDefaultAction(sig);
}

void OnSuspendSignal(int sig) {
  const int saved_errno = errno;
  for (auto& slot : g_suspend_actions)
    if (EmergencyCleanup action = slot.load()) action();
  if (!(g_previous_stop.sa_flags & SA_SIGINFO) && g_previous_stop.sa_handler != SIG_DFL &&
      g_previous_stop.sa_handler != SIG_IGN) {
    g_previous_stop.sa_handler(sig);  // ncurses: the terminal back, stop, resume
  } else if (g_previous_stop.sa_flags & SA_SIGINFO) {
    g_previous_stop.sa_sigaction(sig, nullptr, nullptr);
  } else {
    // Stop by the default action, then come back here on the next one.
    struct sigaction mine {};
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGTSTP, &stop, &mine);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(SIGTSTP);  // stopped here until SIGCONT
    sigaction(SIGTSTP, &mine, nullptr);
  }
  errno = saved_errno;
}

}  // namespace

void RaiseWithDefaultAction(int sig) {
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
}

void AddSuspendAction(EmergencyCleanup action) {
  for (auto& slot : g_suspend_actions)
    if (slot.load() == action) return;
  for (auto& slot : g_suspend_actions) {
    EmergencyCleanup expected = nullptr;
    if (slot.compare_exchange_strong(expected, action)) return;
  }
}

void AddEmergencyCleanup(EmergencyCleanup cleanup) {
  for (auto& slot : g_cleanups)
    if (slot.load() == cleanup) return;
  for (int i = 0; i < kMaxCleanups; ++i) {
    EmergencyCleanup expected = nullptr;
    if (g_cleanups[i].compare_exchange_strong(expected, cleanup)) {
      g_order[i] = g_next_order++;
      return;
    }
  }
}

void RemoveEmergencyCleanup(EmergencyCleanup cleanup) {
  for (auto& slot : g_cleanups) {
    EmergencyCleanup expected = cleanup;
    slot.compare_exchange_strong(expected, nullptr);
  }
}

void RunEmergencyCleanups() {
  // Latest first, without allocating: pick the latest not yet run, again
  // and again.
  bool done[kMaxCleanups] = {};
  for (;;) {
    int pick = -1;
    for (int i = 0; i < kMaxCleanups; ++i)
      if (!done[i] && g_cleanups[i].load() && (pick < 0 || g_order[i] > g_order[pick])) pick = i;
    if (pick < 0) return;
    done[pick] = true;
    if (EmergencyCleanup cleanup = g_cleanups[pick].load()) cleanup();
  }
}

void InstallExitSignalHandlers() {
  if (g_installed.exchange(true)) return;
  struct sigaction action {};
  action.sa_handler = OnFatalSignal;
  sigfillset(&action.sa_mask);  // no other handler runs in between
  action.sa_flags = 0;
  for (int sig : kTerminatingSignals) {
    // A signal the parent set to be ignored (nohup) stays ignored.
    struct sigaction old {};
    sigaction(sig, nullptr, &old);
    if (old.sa_handler == SIG_IGN) continue;
    sigaction(sig, &action, nullptr);
  }
  for (int sig : kCrashSignals) sigaction(sig, &action, nullptr);

  struct sigaction suspend {};
  suspend.sa_handler = OnSuspendSignal;
  sigemptyset(&suspend.sa_mask);
  suspend.sa_flags = SA_RESTART;
  sigaction(SIGTSTP, nullptr, &g_previous_stop);
  if (g_previous_stop.sa_handler != SIG_IGN || (g_previous_stop.sa_flags & SA_SIGINFO))
    sigaction(SIGTSTP, &suspend, nullptr);
}

}  // namespace gx5t
