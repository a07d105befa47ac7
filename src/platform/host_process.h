#pragma once
// Child processes on Linux: fork and exec, one pipe per child for its
// standard output and error together, poll over the pipes, waitpid.
//
// Each child runs in a process group of its own, so that a Ctrl-C on the
// terminal reaches only this program, which passes it on to each child
// once (a write taken twice would end at once instead of as the end key
// ends it). A child whose parent dies gets SIGTERM (PR_SET_PDEATHSIG), so
// that no write outlives the program that started it.
#include <string>
#include <sys/types.h>
#include <vector>

#include "platform/child_processes.h"

namespace gx5t {

class Clock;

class HostChildProcesses : public ChildProcesses {
 public:
  explicit HostChildProcesses(Clock& clock) : clock_(clock) {}
  // Closes the pipes. Children still running are left to their own ends
  // (a parent that goes sends them SIGTERM).
  ~HostChildProcesses() override;
  HostChildProcesses(const HostChildProcesses&) = delete;
  HostChildProcesses& operator=(const HostChildProcesses&) = delete;

  int Start(const std::vector<std::string>& argv) override;
  void Wait(double until) override;
  std::string Read(int child) override;
  std::optional<int> Ended(int child) override;
  void Signal(int child, int signal) override;

  pid_t pid(int child) const { return children_.at(static_cast<std::size_t>(child)).pid; }

 private:
  struct Child {
    pid_t pid = -1;
    int out = -1;  // the read end of its pipe, -1 once it has ended
    bool readable = true;  // poll said so (or it has not been asked yet)
    bool reaped = false;
    int status = 0;
    double next_reap = 0;  // while its pipe is open, waitpid is asked this often
  };
  Clock& clock_;
  std::vector<Child> children_;
};

// The path of this program's own executable (/proc/self/exe).
std::string SelfProgram();

}  // namespace gx5t
