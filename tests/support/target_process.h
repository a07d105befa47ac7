#pragma once
// gx5t-target run as a child process, for the real-time tests and the
// benchmark: started with its options, its tty path read from its first
// line, stopped (SIGTERM, then waited for) when this object goes.
#include <string>
#include <sys/types.h>
#include <vector>

namespace gx5t::target {

class TargetProcess {
 public:
  // Starts `program` with `args`; waits up to 5 s for its tty path.
  // Throws std::runtime_error when it does not come.
  TargetProcess(const std::string& program, const std::vector<std::string>& args);
  ~TargetProcess();
  TargetProcess(const TargetProcess&) = delete;
  TargetProcess& operator=(const TargetProcess&) = delete;

  const std::string& tty_path() const { return tty_path_; }
  // Asks the board to stop and waits for it; returns its exit status
  // (-1 when it had to be killed).
  int Stop();

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string tty_path_;
};

}  // namespace gx5t::target
