#include "platform/host_signal_keys.h"

#include <signal.h>

#include <algorithm>

#include "platform/clock.h"
#include "platform/host_exit.h"

namespace gx5t {

namespace {

volatile sig_atomic_t g_received = 0;

// Every signal that asks a process to stop, as init, a shell, a test
// fixture's controller, a lost session or an alarm sends them: each ends
// the run in order.
constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM};

void OnEndSignal(int sig) {
  if (g_received != 0) {
    // Asked twice: the orderly end is not getting there.
    RunEmergencyCleanups();
    RaiseWithDefaultAction(sig);
    return;
  }
  g_received = sig;
}

}  // namespace

HostSignalKeys::HostSignalKeys(Clock& clock) : clock_(clock) {
  InstallExitSignalHandlers();
  // A reader of the output that goes away (`gx5t write ... | head -1`) must
  // not end the write half way with the board powered: the output is lost,
  // the write goes on.
  signal(SIGPIPE, SIG_IGN);
  struct sigaction action {};
  action.sa_handler = OnEndSignal;
  sigfillset(&action.sa_mask);
  for (int sig : kEndSignals) {
    struct sigaction old {};
    sigaction(sig, nullptr, &old);
    if (old.sa_handler == SIG_IGN) continue;  // nohup
    sigaction(sig, &action, nullptr);
  }
}

HostSignalKeys::~HostSignalKeys() = default;

int HostSignalKeys::Received() { return g_received; }

std::string HostSignalKeys::Poll() {
  if (g_received != 0 && end_key_ && !end_key_->empty()) return *end_key_;
  if (!asked_) return "";
  asked_ = false;
  return "x";
}

bool HostSignalKeys::NothingPending() const { return g_received == 0 && !asked_; }

void HostSignalKeys::WaitForKey(double until) {
  asked_ = true;
  // A short sleep: a signal also cuts it short.
  clock_.SleepUntil(std::min(until, clock_.Now() + 0.01));
}

}  // namespace gx5t
