// gx5t gang against one board alone, in real time: 4 good boards x 256
// pages written by `gx5t gang` beside the same image written to one board
// by `gx5t write`, each as the whole program (the real files, the real
// ports: pseudo-terminals to gx5t-target at 115200 bit/s), in alternating
// rounds of one run. Printed as ratios (no assertions): the gang's wall
// time / the single write's (bar <= 1.10), and the CPU of the gang with
// all its writes (getrusage RUSAGE_CHILDREN) / its wall time (bar <= 10 %
// of one core). Both take the busy-wait calibration from the bench
// (the hidden --loops-per-ms), so the rows compare the writing itself; a
// last row shows a gang that calibrates, once, on its own. A gang writing a
// one-page image in the same rounds measures what every write costs
// whatever its length: start-up, and the pauses before and during the
// synchronisation, which the program busy-waits (10 ms power-on, 50 ms before
// the first sync byte, the line steps); the CPU share of the pages alone is
// what remains.
// Usage: gang_bench [BUILD-DIR [PAGES [ROUNDS]]]
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench_image.h"
#include "image/sfl_format.h"
#include "platform/host_clock.h"
#include "platform/host_files.h"
#include "platform/host_process.h"
#include "platform/host_serial.h"
#include "platform/host_signal_keys.h"
#include "platform/line_display.h"
#include "shell/app.h"
#include "shell/text.h"
#include "shell/timing.h"
#include "target/target_process.h"

namespace gx5t {
namespace {

constexpr int kBoards = 4;

// A bench ImageDir with BENCH.CFG beside it, writing all its pages in app mode.
struct BenchDir : bench::ImageDir {
  explicit BenchDir(int pages) : ImageDir(pages) { bench::WriteBenchConfig(path, pages); }
};

double ChildrenCpu() { return bench::CpuSeconds(RUSAGE_CHILDREN); }

struct Run {
  double wall = 0, cpu = 0;
  int status = -1;
  std::string output;
};

// Runs `argv` in `dir` to its end: its wall time and the CPU time of it
// and everything it waited for.
Run RunProgram(std::vector<std::string> argv, const std::string& dir) {
  HostClock clock;
  HostChildProcesses children(clock);
  argv.insert(argv.begin(), {"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", dir});
  Run r;
  const double cpu = ChildrenCpu();
  const double start = clock.Now();
  const int child = children.Start(argv);
  for (;;) {
    children.Wait(clock.Now() + 1);
    r.output += children.Read(child);
    if (auto status = children.Ended(child)) {
      r.wall = clock.Now() - start;
      r.cpu = ChildrenCpu() - cpu;
      r.output += children.Read(child);
      r.status = *status;
      return r;
    }
  }
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Boards {
  Boards(const std::string& target, const std::string& dir, int count) {
    for (int i = 0; i < count; ++i) {
      flash.push_back(dir + "/flash" + std::to_string(round_++) + ".bin");
      processes.push_back(std::make_unique<target::TargetProcess>(
          target, std::vector<std::string>{"--speed", "115200", "--flash-out", flash.back()}));
      ttys.push_back(processes.back()->tty_path());
    }
  }
  // Stops the boards; true when every flash equals the image.
  bool StopAndCompare(const std::string& image) {
    for (auto& p : processes) p->Stop();
    bool all = true;
    for (const std::string& f : flash) all = all && ReadFile(f) == image;
    return all;
  }
  std::vector<std::unique_ptr<target::TargetProcess>> processes;
  std::vector<std::string> flash, ttys;
  static inline int round_ = 0;
};

// The busy-wait measured as start-up and gx5t gang measure it.
double Calibrate() {
  HostClock clock;
  HostSignalKeys keys(clock);
  HostFileSystem files;
  HostSerialPorts ports(clock);
  LineDisplay display([](std::string_view, bool) {});
  App app(Platform{clock, keys, display, files, ports}, "");
  CalibrateDelay(app);
  return app.LoopsPerMs;
}

std::string Number(double v) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", v);
  return text;
}

bool Good(const Run& r, bool flash_ok, const char* what) {
  if (r.status == 0 && flash_ok) return true;
  std::printf("  %s FAILED (exit status %d, flash %s):\n%s\n", what, r.status, flash_ok ? "equal" : "differs",
              r.output.c_str());
  return false;
}

}  // namespace
}  // namespace gx5t

int main(int argc, char** argv) {
  using namespace gx5t;
  const std::string build = argc > 1 ? argv[1] : std::filesystem::path(SelfProgram()).parent_path().string();
  const int pages = argc > 2 ? std::atoi(argv[2]) : 256;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
  const std::string gx5t = build + "/gx5t", target = build + "/gx5t-target";
  BenchDir dir(pages), short_dir(1);
  const double loops = Calibrate();
  std::printf("gang of %d boards x %d pages against one board alone, real time, pseudo-terminals to gx5t-target\n"
              "at 115200 bit/s; the wire alone takes %.3f s a board; calibration handed in: %.0f passes/ms\n",
              kBoards, pages, pages * 140 * 11.0 / 115200, loops);
  std::printf("  round   one board: wall     CPU    gang of %d: wall     CPU    wall ratio  CPU / wall\n", kBoards);
  std::vector<double> ratios, shares, own_shares, fixed_cpu, page_shares;
  for (int round = 1; round <= rounds; ++round) {
    Boards one(target, dir.path, 1);
    Run single = RunProgram({gx5t, "write", "--progress", "none", "--quiet", "--loops-per-ms", Number(loops), "--port",
                             "1=" + one.ttys[0], "BENCH.CFG"},
                            dir.path);
    if (!Good(single, one.StopAndCompare(dir.image), "one board")) return 1;
    Boards four(target, dir.path, kBoards);
    std::vector<std::string> gang = {gx5t, "gang", "--progress", "none", "--loops-per-ms", Number(loops), "BENCH.CFG"};
    gang.insert(gang.end(), four.ttys.begin(), four.ttys.end());
    Run all = RunProgram(gang, dir.path);
    if (!Good(all, four.StopAndCompare(dir.image), "gang")) return 1;
    Boards four_short(target, short_dir.path, kBoards);
    std::vector<std::string> short_gang = {gx5t, "gang", "--progress", "none", "--loops-per-ms", Number(loops),
                                           "BENCH.CFG"};
    short_gang.insert(short_gang.end(), four_short.ttys.begin(), four_short.ttys.end());
    Run one_page = RunProgram(short_gang, short_dir.path);
    if (!Good(one_page, four_short.StopAndCompare(short_dir.image), "one-page gang")) return 1;
    fixed_cpu.push_back(one_page.cpu);
    page_shares.push_back((all.cpu - one_page.cpu) / (all.wall - one_page.wall));
    ratios.push_back(all.wall / single.wall);
    shares.push_back(all.cpu / all.wall);
    // What the gang adds to its writes: its CPU beyond four single writes'.
    own_shares.push_back((all.cpu - kBoards * single.cpu) / all.wall);
    std::printf("  %5d   %12.3f s %6.3f s %14.3f s %6.3f s   %9.3f   %7.1f %%\n", round, single.wall, single.cpu,
                all.wall, all.cpu, ratios.back(), 100 * shares.back());
  }
  std::sort(ratios.begin(), ratios.end());
  std::sort(shares.begin(), shares.end());
  std::sort(own_shares.begin(), own_shares.end());
  std::printf("  median: gang wall / one board's %.3f (bar <= 1.10); gang CPU %.1f %% of one core (bar <= 10 %%),\n"
              "  the gang's own part (its CPU beyond %d single writes') %.1f %%\n",
              ratios[ratios.size() / 2], 100 * shares[shares.size() / 2], kBoards, 100 * own_shares[own_shares.size() / 2]);
  std::sort(fixed_cpu.begin(), fixed_cpu.end());
  std::sort(page_shares.begin(), page_shares.end());
  std::printf("  a gang of %d writing one page (start-up and the busy-waited pauses of every write): CPU %.3f s;\n"
              "  the pages beyond it: %.1f %% of one core\n",
              kBoards, fixed_cpu[fixed_cpu.size() / 2], 100 * page_shares[page_shares.size() / 2]);

  Boards four(target, dir.path, kBoards);
  std::vector<std::string> gang = {gx5t, "gang", "--progress", "none", "BENCH.CFG"};
  gang.insert(gang.end(), four.ttys.begin(), four.ttys.end());
  Run own = RunProgram(gang, dir.path);
  if (!Good(own, four.StopAndCompare(dir.image), "gang with its own calibration")) return 1;
  std::printf("  a gang that calibrates on its own (2 s busy-wait, once): wall %.3f s, CPU %.3f s\n", own.wall, own.cpu);
  return 0;
}
