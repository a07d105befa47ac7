#pragma once
// The keyboard of a run from a script: no one types. SIGINT, SIGTERM,
// SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2 and SIGALRM become the program's end key, so that the run ends as the end key ends
// it (files closed, both lines low, the port released) and the caller can
// exit with 128 + the signal. A second such signal while that shutdown is
// under way ends the process at once through the emergency cleanups
// (host_exit.h). SIGPIPE is ignored: a closed output does not end the
// write. A wait for a key (a prompt) is answered at once.
#include <string>

#include "platform/keyboard.h"

namespace gx5t {

class Clock;

class HostSignalKeys : public KeySource {
 public:
  // Installs the handlers of those signals (except one the caller left
  // ignored, as nohup does) and the emergency handlers of the crash
  // signals; one instance per process.
  explicit HostSignalKeys(Clock& clock);
  ~HostSignalKeys() override;
  HostSignalKeys(const HostSignalKeys&) = delete;
  HostSignalKeys& operator=(const HostSignalKeys&) = delete;

  // The keystroke bound to the end action, read at each poll: the program's
  // EndKey, empty until start-up binds it.
  void FollowEndKey(const std::string* end_key) { end_key_ = end_key; }
  // The first of those signals received, 0 when none.
  static int Received();

  std::string Poll() override;
  void WaitForKey(double until) override;
  bool NothingPending() const override;

 private:
  Clock& clock_;
  const std::string* end_key_ = nullptr;
  bool asked_ = false;
};

}  // namespace gx5t
