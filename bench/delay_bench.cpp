// How long the short fixed pauses really wait, timed against the monotonic
// clock: DelayMs of 2.5, 10, 20 and 50 ms (the pauses of the line steps,
// the power-on, a repeated frame and the bells), printed as the ratio of
// the time taken to the time asked, the median of several runs, beside the
// goal (0.9 to 1.2). The menu program's calibrated kind calibrates afresh
// in every run: on a quiet machine, with as many busy processes as cores
// during the calibration and none afterwards (which starves the count), and
// on the terminal layer over a pseudo-terminal (whose event check also
// reads the keyboard). Beside them the clock kind of write, gang and check,
// and the rig's floor: one clock_nanosleep of the time asked.
// Asserts nothing (shared machines).
// Usage: delay_bench [RUNS]
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/host_clock.h"
#include "platform/host_files.h"
#include "platform/host_serial_ports.h"
#include "platform/host_terminal.h"
#include "platform/prompt_answerer.h"
#include "platform/virtual_display.h"
#include "program/app.h"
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

// Processes that keep every core busy until the object goes.
class BusyProcesses {
 public:
  explicit BusyProcesses(unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
      const pid_t pid = fork();
      if (pid == 0) {
        for (;;) asm volatile("");
      }
      if (pid > 0) pids_.push_back(pid);
    }
  }
  ~BusyProcesses() {
    for (pid_t pid : pids_) kill(pid, SIGKILL);
    for (pid_t pid : pids_) waitpid(pid, nullptr, 0);
  }
  BusyProcesses(const BusyProcesses&) = delete;
  BusyProcesses& operator=(const BusyProcesses&) = delete;

 private:
  std::vector<pid_t> pids_;
};

enum class Load { kQuiet, kBusyWhileCalibrating };

RunResult MeasureOnce(Clock& clock, KeySource& keys, Display& display, PauseKind kind, Load load) {
  HostFileSystem files;
  HostSerialPorts ports(clock);
  App app(Platform{clock, keys, display, files, ports}, "");
  app.rt.timing.Pauses = kind;
  if (kind == PauseKind::kCalibrated) {
    std::unique_ptr<BusyProcesses> busy;
    if (load == Load::kBusyWhileCalibrating) busy = std::make_unique<BusyProcesses>(std::thread::hardware_concurrency());
    CalibrateDelay(app.rt);
  }
  RunResult r;
  r.loops_per_ms = app.rt.timing.LoopsPerMs;
  for (int d = 0; d < kDelayCount; ++d) {
    std::vector<double> ratios;
    for (int i = 0; i < kRepeats; ++i) {
      const double start = MonotonicSeconds();
      DelayMs(app.rt, kDelays[d]);
      ratios.push_back((MonotonicSeconds() - start) * 1000 / kDelays[d]);
    }
    r.ratio[d] = Median(ratios);
  }
  return r;
}

RunResult WithoutTerminal(PauseKind kind, Load load = Load::kQuiet) {
  HostClock clock;
  PromptAnswerer keys;
  VirtualDisplay display;
  return MeasureOnce(clock, keys, display, kind, load);
}

// The floor: the clock's own sleep of the time asked.
RunResult Sleeps() {
  HostClock clock;
  RunResult r;
  for (int d = 0; d < kDelayCount; ++d) {
    std::vector<double> ratios;
    for (int i = 0; i < kRepeats; ++i) {
      const double start = MonotonicSeconds();
      clock.SleepUntil(start + kDelays[d] / 1000);
      ratios.push_back((MonotonicSeconds() - start) * 1000 / kDelays[d]);
    }
    r.ratio[d] = Median(ratios);
  }
  return r;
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
      r = MeasureOnce(clock, terminal, terminal, PauseKind::kCalibrated, Load::kQuiet);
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
  std::printf("  %-46s LoopsPerMs %10.1f  ", what, Median(loops));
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
  std::printf("the pauses against the monotonic clock: time taken / time asked, median of %d runs of %d "
              "(goal: 0.9 to 1.2 each); %u cores\n",
              runs, kRepeats, std::thread::hardware_concurrency());
  std::vector<RunResult> floor, quiet, busy, terminal, clock_kind;
  for (int i = 0; i < runs; ++i) {  // side by side, alternating
    floor.push_back(Sleeps());
    quiet.push_back(WithoutTerminal(PauseKind::kCalibrated));
    busy.push_back(WithoutTerminal(PauseKind::kCalibrated, Load::kBusyWhileCalibrating));
    RunResult r;
    if (OnTerminal(&r)) terminal.push_back(r);
    clock_kind.push_back(WithoutTerminal(PauseKind::kClock));
  }
  Report("floor: one clock_nanosleep", floor);
  Report("calibrated, quiet machine", quiet);
  Report("calibrated, every core busy while calibrating", busy);
  if (terminal.empty())
    std::printf("  %-46s not measured (no pseudo-terminal)\n", "calibrated, on the terminal layer (a pty)");
  else
    Report("calibrated, on the terminal layer (a pty)", terminal);
  Report("clock (write, gang, check)", clock_kind);
  return 0;
}
