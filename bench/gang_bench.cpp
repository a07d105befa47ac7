// gx5t gang against one board alone, in real time: N good boards x 256
// pages written by `gx5t gang` beside the same image written to one board
// by `gx5t write`, each as the whole program (the real files, the real
// ports: pseudo-terminals to gx5t-target at 115200 bit/s), in alternating
// rounds of one run, for N = 4, 8, 16 and 32. Printed beside their goals
// (no assertions): the gang's wall time / the single write's (goal <= 1.10
// at 16 boards), and the CPU of the gang with all its writes (getrusage
// RUSAGE_CHILDREN) / its wall time (goal <= 25 % of one core at 16 boards).
// The rig's floor stands beside them: N ideal clients (bench/ideal_client.h)
// writing N boards at once, in threads of this program, against one ideal
// client alone; where that ratio grows, the boards and the pseudo-terminals
// are what limit the run, not the program. Beside it the CPU of those N
// clients over their wall time: what N writes cost at the least on this
// machine, the floor of the gang's CPU share. Last, the same N clients as
// processes of their own (this program again, with --ideal-client): the
// floor of a design with a process per board, their starts and ends
// included.
// Usage: gang_bench [BUILD-DIR [PAGES [ROUNDS [N...]]]]
#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_image.h"
#include "ideal_client.h"
#include "platform/host_clock.h"
#include "platform/host_process.h"
#include "support/target_process.h"

namespace gx5t {
namespace {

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

// Runs every program of `argvs` at once, to their ends: the time until the
// last one ended, the CPU time of them all and everything they waited for,
// and the first non-zero exit status (0 when all were good).
Run RunPrograms(const std::vector<std::vector<std::string>>& argvs) {
  HostClock clock;
  HostChildProcesses children(clock);
  Run r;
  const double cpu = ChildrenCpu();
  const double start = clock.Now();
  std::vector<int> running;
  for (const std::vector<std::string>& argv : argvs) running.push_back(children.Start(argv));
  r.status = 0;
  while (!running.empty()) {
    children.Wait(clock.Now() + 1);
    for (auto it = running.begin(); it != running.end();) {
      r.output += children.Read(*it);
      if (auto status = children.Ended(*it)) {
        r.output += children.Read(*it);
        if (r.status == 0) r.status = *status;
        it = running.erase(it);
      } else {
        ++it;
      }
    }
  }
  r.wall = clock.Now() - start;
  r.cpu = ChildrenCpu() - cpu;
  return r;
}

// Runs `argv` in `dir` to its end.
Run RunProgram(std::vector<std::string> argv, const std::string& dir) {
  argv.insert(argv.begin(), {"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", dir});
  return RunPrograms({argv});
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

bool Good(const Run& r, bool flash_ok, const char* what) {
  if (r.status == 0 && flash_ok) return true;
  std::printf("  %s FAILED (exit status %d, flash %s):\n%s\n", what, r.status, flash_ok ? "equal" : "differs",
              r.output.c_str());
  return false;
}

// The ideal client on every board at once, a thread each: the slowest
// one's time (< 0 when one failed) and the CPU of them all.
struct IdealRun {
  double wall = -1, cpu = 0;
};
IdealRun IdealClients(const Boards& boards, const std::string& image) {
  std::vector<bench::IdealFigures> figures(boards.ttys.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < boards.ttys.size(); ++i)
    threads.emplace_back([&, i] { figures[i] = bench::IdealWrite(boards.ttys[i], image); });
  for (std::thread& t : threads) t.join();
  IdealRun run;
  for (const bench::IdealFigures& f : figures) {
    if (f.seconds < 0) return IdealRun{};
    run.wall = std::max(run.wall, f.seconds);
    run.cpu += f.cpu;
  }
  return run;
}

// The ideal client on every board at once, a process each (this program
// again, with --ideal-client): what a process per board costs at the
// least, its start and its end included.
Run IdealProcesses(const Boards& boards, const std::string& image_file) {
  std::vector<std::vector<std::string>> argvs;
  for (const std::string& tty : boards.ttys) argvs.push_back({SelfProgram(), "--ideal-client", tty, image_file});
  return RunPrograms(argvs);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace
}  // namespace gx5t

int main(int argc, char** argv) {
  using namespace gx5t;
  if (argc == 4 && std::string(argv[1]) == "--ideal-client") return bench::IdealWrite(argv[2], ReadFile(argv[3])).seconds < 0;
  const std::string build = argc > 1 ? argv[1] : std::filesystem::path(SelfProgram()).parent_path().string();
  const int pages = argc > 2 ? std::atoi(argv[2]) : 256;
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  std::vector<int> counts;
  for (int i = 4; i < argc; ++i) counts.push_back(std::atoi(argv[i]));
  if (counts.empty()) counts = {4, 8, 16, 32};
  const std::string gx5t = build + "/gx5t", target = build + "/gx5t-target";
  BenchDir dir(pages);
  const std::string image_file = dir.path + "/flash.img";
  std::ofstream(image_file, std::ios::binary) << dir.image;
  std::printf("gang of N boards x %d pages against one board alone, real time, pseudo-terminals to gx5t-target\n"
              "at 115200 bit/s; the wire alone takes %.3f s a board; median of %d rounds; %u cores\n"
              "goals at 16 boards: gang wall <= 1.10 x one board's, gang CPU <= 25 %% of one core\n"
              "floor: N ideal clients at once, a thread each (their walls' ratio to one alone, their CPU share),\n"
              "and a process each (their CPU share with the processes' starts and ends)\n",
              pages, pages * 140 * 11.0 / 115200, rounds, std::thread::hardware_concurrency());
  std::printf("     N   one board: wall    CPU   gang: wall     CPU   wall ratio  CPU / wall   "
              "floor: wall ratio  CPU / wall  a process each\n");
  for (const int n : counts) {
    std::vector<double> ratios, shares, floors, floor_shares, process_shares, singles, single_cpus, gangs, cpus;
    for (int round = 1; round <= rounds; ++round) {
      Boards one(target, dir.path, 1);
      Run single = RunProgram({gx5t, "write", "--progress", "none", "--quiet", "--port", "1=" + one.ttys[0], "BENCH.CFG"},
                              dir.path);
      if (!Good(single, one.StopAndCompare(dir.image), "one board")) return 1;
      Boards all(target, dir.path, n);
      std::vector<std::string> gang = {gx5t, "gang", "--progress", "none", "BENCH.CFG"};
      gang.insert(gang.end(), all.ttys.begin(), all.ttys.end());
      Run written = RunProgram(gang, dir.path);
      if (!Good(written, all.StopAndCompare(dir.image), "gang")) return 1;
      Boards ideal_one(target, dir.path, 1), ideal_all(target, dir.path, n);
      const IdealRun alone = IdealClients(ideal_one, dir.image), together = IdealClients(ideal_all, dir.image);
      if (alone.wall < 0 || together.wall < 0 || !ideal_one.StopAndCompare(dir.image) ||
          !ideal_all.StopAndCompare(dir.image)) {
        std::printf("  the ideal client FAILED\n");
        return 1;
      }
      Boards process_boards(target, dir.path, n);
      const Run processes = IdealProcesses(process_boards, image_file);
      if (!Good(processes, process_boards.StopAndCompare(dir.image), "ideal clients, a process each")) return 1;
      singles.push_back(single.wall);
      single_cpus.push_back(single.cpu);
      gangs.push_back(written.wall);
      cpus.push_back(written.cpu);
      ratios.push_back(written.wall / single.wall);
      shares.push_back(written.cpu / written.wall);
      floors.push_back(together.wall / alone.wall);
      floor_shares.push_back(together.cpu / together.wall);
      process_shares.push_back(processes.cpu / processes.wall);
    }
    std::printf("  %4d   %13.3f s %6.3f s %10.3f s %7.3f s   %9.3f   %7.1f %%   %17.3f   %7.1f %%   %10.1f %%\n", n,
                Median(singles), Median(single_cpus), Median(gangs), Median(cpus), Median(ratios),
                100 * Median(shares), Median(floors), 100 * Median(floor_shares), 100 * Median(process_shares));
  }
  return 0;
}
