// How long the calibrated busy wait really waits: the program's own
// CalibrateDelay, then DelayMs of 2.5, 10, 20 and 50 ms (the pauses of the
// line steps, the power-on, a repeated frame and the bells) timed against
// the monotonic clock. Printed as the ratio of the time taken to the time
// asked, the median of several runs (each run calibrates afresh), for the
// program without a terminal and for the program on its real terminal
// layer (a pseudo-terminal), whose event check also reads the keyboard.
// Bar: each ratio within 0.9 to 1.2. Asserts nothing (shared machines).
// Usage: delay_bench [RUNS]
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/host_clock.h"
#include "platform/host_files.h"
#include "platform/host_serial.h"
#include "platform/host_terminal.h"
#include "platform/prompt_answerer.h"
#include "platform/virtual_display.h"
#include "runtime/app.h"
#include "runtime/timing.h"

namespace gx5t {
namespace {

constexpr double kDelays[] = {2.5, 10, 20, 50};
constexpr int kDelayCount = 4;
constexpr int kRepeats = 5;  // timings of each delay per run

struct RunResult {
  double loops_per_ms = 0;
  double ratio[kDelayCount] = {};  // median of the repeats
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

RunResult MeasureOnce(Clock& clock, KeySource& keys, Display& display) {
  HostFileSystem files;
  HostSerialPorts ports(clock);
  App app(Platform{clock, keys, display, files, ports}, "");
  CalibrateDelay(app);
  RunResult r;
  r.loops_per_ms = app.LoopsPerMs;
  for (int d = 0; d < kDelayCount; ++d) {
    std::vector<double> ratios;
    for (int i = 0; i < kRepeats; ++i) {
      const double start = MonotonicSeconds();
      DelayMs(app, kDelays[d]);
      ratios.push_back((MonotonicSeconds() - start) * 1000 / kDelays[d]);
    }
    r.ratio[d] = Median(ratios);
  }
  return r;
}

RunResult WithoutTerminal() {
  HostClock clock;
  PromptAnswerer keys;
  VirtualDisplay display;
  return MeasureOnce(clock, keys, display);
}

// The same in a child whose standard input and output are a
// pseudo-terminal, so the program's own terminal layer takes the keys;
// the result comes back through a pipe.
bool OnTerminal(RunResult* result) {
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return false;
  int master = -1;
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  pid_t child = forkpty(&master, nullptr, nullptr, &size);
  if (child < 0) return false;
  if (child == 0) {
    close(pipe_fds[0]);
    setenv("TERM", "xterm", 1);
    RunResult r;
    try {
      HostClock clock;
      HostTerminal terminal;
      r = MeasureOnce(clock, terminal, terminal);
    } catch (...) {
      _exit(1);
    }
    ssize_t n = write(pipe_fds[1], &r, sizeof r);
    _exit(n == static_cast<ssize_t>(sizeof r) ? 0 : 1);
  }
  close(pipe_fds[1]);
  // Take the child's screen output so that it never blocks on it.
  char buffer[4096];
  while (read(master, buffer, sizeof buffer) > 0) {
  }
  close(master);
  int status = 0;
  waitpid(child, &status, 0);
  ssize_t n = read(pipe_fds[0], result, sizeof *result);
  close(pipe_fds[0]);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 && n == static_cast<ssize_t>(sizeof *result);
}

void Report(const char* what, const std::vector<RunResult>& runs) {
  std::vector<double> loops;
  for (const RunResult& r : runs) loops.push_back(r.loops_per_ms);
  std::printf("  %-34s LoopsPerMs %10.1f  ", what, Median(loops));
  for (int d = 0; d < kDelayCount; ++d) {
    std::vector<double> ratios;
    for (const RunResult& r : runs) ratios.push_back(r.ratio[d]);
    std::printf("  %4g ms: %5.3f", kDelays[d], Median(ratios));
  }
  std::printf("\n");
}

}  // namespace
}  // namespace gx5t

int main(int argc, char** argv) {
  using namespace gx5t;
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  std::printf("DelayMs against the monotonic clock: time taken / time asked, median of %d runs of %d "
              "(bar: 0.9 to 1.2)\n",
              runs, kRepeats);
  std::vector<RunResult> plain, terminal;
  for (int i = 0; i < runs; ++i) {
    plain.push_back(WithoutTerminal());
    RunResult r;
    if (OnTerminal(&r)) terminal.push_back(r);
  }
  Report("without a terminal", plain);
  if (terminal.empty())
    std::printf("  %-34s not measured (no pseudo-terminal)\n", "on the terminal layer (a pty)");
  else
    Report("on the terminal layer (a pty)", terminal);
  return 0;
}
