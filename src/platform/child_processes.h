#pragma once
// Child processes whose output the program reads as it comes: the seam of
// `gx5t gang`, which runs one `gx5t write` per board. A host
// implementation (host_process.h) and a scripted one in the tests.
#include <optional>
#include <string>
#include <vector>

namespace gx5t {

class ChildProcesses {
 public:
  virtual ~ChildProcesses() = default;
  // Starts argv[0] with `argv`; its standard output and error go together
  // to one pipe that this program reads, its input is empty. Returns the
  // child's number (0, 1, ... in the order started). Throws Failure when
  // it cannot be started.
  virtual int Start(const std::vector<std::string>& argv) = 0;
  // Sleeps until some child's output can be read or has ended, a child
  // ends, a signal comes, or the clock reaches `until`.
  virtual void Wait(double until) = 0;
  // What the child wrote since the last call; "" when nothing waits.
  // Never blocks.
  virtual std::string Read(int child) = 0;
  // Once the child has ended: its exit status, 128 + the signal when a
  // signal ended it. Nothing while it runs. Never blocks.
  virtual std::optional<int> Ended(int child) = 0;
  // Sends `signal` to the child unless it has ended.
  virtual void Signal(int child, int signal) = 0;
};

}  // namespace gx5t
