// gx5t's subcommands as whole processes, as a script runs them, measured
// side by side in one run; prints figures beside their goals, asserts
// nothing. Each write figure stands beside the rig's floor: the ideal
// client (bench/ideal_client.h) on a board of its own of the same kind.
//
//   start:   `gx5t write` of 64 pages at 115200 bit/s over a pseudo-terminal
//            to gx5t-target, exec to exit, against the ideal client writing
//            the same pages (goal: <= 1.02 x the client + 0.25 s, and
//            <= 0.15 s of CPU for the whole process); then how soon a
//            missing device and a busy one are reported (goal: 0.1 s).
//   write:   `gx5t write` of 1024 pages (128 KB), once with --progress bar
//            and --log, once with --progress none and no log: the writing
//            time against the wire's own limit (goal <= 1.05 with bar and
//            log on) and the process's CPU share while the pages flow
//            (goal <= 1 % of one core), beside the ideal client's share on
//            the same pages, the floor of that figure on this rig. The
//            writing time is the one the program measures and logs (first
//            sync byte to the result); the CPU share counts from the first
//            page in the board's flash to the exit.
//   convert: `gx5t convert` of a 16 MB S3 file into SFL against `srec_cat`
//            converting the same file to binary; best of three each,
//            interleaved (goal <= 0.5).
//
// Usage: cli_bench [PAGES [RUNS]]   (gx5t and gx5t-target are taken from beside it)
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench_image.h"
#include "ideal_client.h"
#include "image/sfl_format.h"
#include "runtime/text.h"
#include "support/target_process.h"

namespace {

constexpr unsigned kSpeed = 115200;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }
double WireLimit(int pages) { return pages * 140 * 11.0 / kSpeed; }

std::string Beside(const char* name) {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return name;
  self[n] = '\0';
  return (std::filesystem::path(self).parent_path() / name).string();
}

// utime + stime of a running process, in seconds (clock-tick resolution).
// The CPU time (user and system) a running process has used so far, to the
// nanosecond: the first field of /proc/PID/schedstat, the same total that
// getrusage gives at its end. (/proc/PID/stat counts in clock ticks, 10 ms,
// which would leave up to a tick of start-up in the figure for the pages.)
double ProcessCpu(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  unsigned long long nanoseconds = 0;
  in >> nanoseconds;
  return static_cast<double>(nanoseconds) * 1e-9;
}

long FileSize(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : 0;
}

pid_t Spawn(const std::vector<std::string>& args, const std::string& dir) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);  // the bar is drawn all the same: --progress bar asks for it
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

struct WriteFigures {
  int status = -1;
  double logged_seconds = -1;  // the writing time the program measured
  double cpu = 0, wall = 0;    // from the first page in the flash to the exit
};

// The program's own writing time, from its log line.
double LoggedSeconds(const std::string& log) {
  std::ifstream in(log);
  std::string line, last;
  while (std::getline(in, line)) last = line;
  const auto at = last.find("\"seconds\":");
  return at == std::string::npos ? -1 : std::atof(last.c_str() + at + 10);
}

WriteFigures TimedWrite(const std::string& dir, int pages, bool progress_and_log) {
  const std::string flash = dir + "/flash.bin", log = dir + "/boards.jsonl";
  std::filesystem::remove(flash);
  gx5t::target::TargetProcess board(Beside("gx5t-target"), {"--speed", std::to_string(kSpeed), "--flash-out", flash});
  std::vector<std::string> args = {Beside("gx5t"), "write", "--port", "1=" + board.tty_path()};
  if (progress_and_log) {
    args.insert(args.end(), {"--progress", "bar", "--log", log});
  } else {
    args.insert(args.end(), {"--progress", "none", "--quiet"});
  }
  args.push_back("BENCH.CFG");
  const pid_t pid = Spawn(args, dir);
  WriteFigures f;
  // The first page in the board's flash: the calibration is over and the write runs.
  while (FileSize(flash) == 0) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return f;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  const auto first = Clock::now();
  const double cpu_first = ProcessCpu(pid);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const auto end = Clock::now();
  f.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  f.wall = Seconds(first, end);
  f.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
          static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6 - cpu_first;
  if (FileSize(flash) != static_cast<long>(pages) * 128) f.status = -2;
  if (progress_and_log) {
    f.logged_seconds = LoggedSeconds(log);
  } else {
    // Without a log the writing time is the wall time from the first page
    // on, scaled up by the one page before it.
    f.logged_seconds = f.wall * pages / (pages - 1);
  }
  return f;
}

struct WholeRun {
  int status = -1;
  double wall = 0, cpu = 0;  // exec to exit; user + system of the process
};

// `gx5t write ARGS... BENCH.CFG` in `dir`, exec to exit.
WholeRun WholeWrite(const std::string& dir, const std::vector<std::string>& args) {
  std::vector<std::string> argv = {Beside("gx5t"), "write", "--progress", "none", "--quiet"};
  argv.insert(argv.end(), args.begin(), args.end());
  argv.push_back("BENCH.CFG");
  WholeRun r;
  const auto start = Clock::now();
  const pid_t pid = Spawn(argv, dir);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  r.wall = Seconds(start, Clock::now());
  r.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
          static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[v.size() / 2];
}

// The whole `gx5t write` of PAGES pages beside the ideal client, each on a
// board of its own, alternating; then a missing and a busy device.
void StartToExit(const std::string& dir, const std::string& flash, int pages, int runs) {
  std::printf("gx5t write, exec to exit: %d pages at %u bit/s over a pseudo-terminal to gx5t-target "
              "(median of %d)\n", pages, kSpeed, runs);
  std::vector<double> walls, cpus, ideals, ideal_cpus;
  for (int i = 0; i < runs; ++i) {
    {
      const std::string out = dir + "/flash.bin";
      std::filesystem::remove(out);
      gx5t::target::TargetProcess board(Beside("gx5t-target"), {"--speed", std::to_string(kSpeed), "--flash-out", out});
      const WholeRun r = WholeWrite(dir, {"--port", "1=" + board.tty_path()});
      board.Stop();
      if (r.status != 0 || FileSize(out) != static_cast<long>(flash.size())) {
        std::printf("  the write FAILED (status %d)\n", r.status);
        return;
      }
      walls.push_back(r.wall);
      cpus.push_back(r.cpu);
    }
    gx5t::target::TargetProcess board(Beside("gx5t-target"), {"--speed", std::to_string(kSpeed)});
    const gx5t::bench::IdealFigures ideal = gx5t::bench::IdealWrite(board.tty_path(), flash);
    if (ideal.seconds < 0) {
      std::printf("  the ideal client FAILED\n");
      return;
    }
    ideals.push_back(ideal.seconds);
    ideal_cpus.push_back(ideal.cpu);
  }
  const double wall = Median(walls), ideal = Median(ideals);
  std::printf("  %-34s %7.3f s  CPU %6.3f s\n", "ideal client (the rig's floor)", ideal, Median(ideal_cpus));
  std::printf("  %-34s %7.3f s  CPU %6.3f s   %.3f x the client; beyond 1.02 x the client %.3f s\n"
              "  %-34s (goal: beyond 1.02 x the client <= 0.25 s, CPU <= 0.15 s)\n",
              "gx5t write", wall, Median(cpus), wall / ideal, wall - 1.02 * ideal, "");
  std::printf("  %-34s", "  each run, gx5t write / client:");
  for (std::size_t i = 0; i < walls.size(); ++i) std::printf(" %.3f", walls[i] / ideals[i]);
  std::printf("\n");

  const WholeRun missing = WholeWrite(dir, {"--port", "1=/dev/gx5t-bench-missing"});
  std::printf("  %-34s %7.3f s  (exit status %d; goal <= 0.1 s)\n", "a missing device reported in", missing.wall,
              missing.status);
  gx5t::target::TargetProcess board(Beside("gx5t-target"), {"--speed", std::to_string(kSpeed)});
  const int held = open(board.tty_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (held < 0 || flock(held, LOCK_EX | LOCK_NB) != 0) {
    std::printf("  %-34s not measured (the tty could not be held)\n", "a busy device reported in");
  } else {
    const WholeRun busy = WholeWrite(dir, {"--port", "1=" + board.tty_path()});
    std::printf("  %-34s %7.3f s  (exit status %d; goal <= 0.1 s)\n", "a busy device reported in", busy.wall,
                busy.status);
  }
  if (held >= 0) close(held);
}

void WriteRow(const char* what, const WriteFigures& f, int pages) {
  if (f.status != 0) {
    std::printf("  %-28s the write FAILED (status %d)\n", what, f.status);
    return;
  }
  const double ratio = f.logged_seconds / WireLimit(pages);
  const double share = 100 * f.cpu / f.wall;
  std::printf("  %-28s %7.3f s  ratio %5.3f  CPU %6.3f s of %6.3f s = %4.1f %%\n", what, f.logged_seconds, ratio, f.cpu,
              f.wall, share);
}

int Shell(const std::string& command) { return std::system(command.c_str()); }

double Timed(const std::string& command) {
  const auto t0 = Clock::now();
  if (Shell(command) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(2);
  }
  return Seconds(t0, Clock::now());
}

}  // namespace

int main(int argc, char** argv) {
  const int pages = argc > 1 ? std::atoi(argv[1]) : 1024;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  // Configurations and images writing pages 0 to N-1, all of them.
  gx5t::bench::ImageDir start_dir(64), image_dir(pages);
  gx5t::bench::WriteBenchConfig(start_dir.path, 64);
  gx5t::bench::WriteBenchConfig(image_dir.path, pages);
  const std::string dir = image_dir.path;
  try {
    StartToExit(start_dir.path, start_dir.image, 64, runs);
  } catch (const std::exception& e) {
    std::printf("  not measured: %s\n", e.what());
  }

  std::printf("gx5t write: %d pages at %u bit/s over a pseudo-terminal; the wire alone takes %.3f s (median of %d)\n",
              pages, kSpeed, WireLimit(pages), runs);
  try {
    // Side by side, alternating; the run of median writing time of each.
    std::vector<WriteFigures> withs, withouts;
    std::vector<double> ideals, ideal_shares;
    for (int i = 0; i < runs; ++i) {
      withs.push_back(TimedWrite(dir, pages, true));
      withouts.push_back(TimedWrite(dir, pages, false));
      gx5t::target::TargetProcess board(Beside("gx5t-target"), {"--speed", std::to_string(kSpeed)});
      const gx5t::bench::IdealFigures run = gx5t::bench::IdealWrite(board.tty_path(), image_dir.image);
      ideals.push_back(run.seconds);
      if (run.seconds > 0) ideal_shares.push_back(100 * run.cpu / run.seconds);
    }
    auto median_run = [](std::vector<WriteFigures> v) {
      std::sort(v.begin(), v.end(), [](const WriteFigures& a, const WriteFigures& b) {
        return (a.status != 0 ? 1e30 : a.logged_seconds) < (b.status != 0 ? 1e30 : b.logged_seconds);
      });
      return v[v.size() / 2];
    };
    const WriteFigures with = median_run(withs), without = median_run(withouts);
    gx5t::bench::IdealFigures ideal;
    ideal.seconds = Median(ideals);
    if (*std::min_element(ideals.begin(), ideals.end()) < 0) ideal.seconds = -1;
    if (ideal.seconds < 0)
      std::printf("  %-28s FAILED\n", "ideal client (the floor)");
    else
      std::printf("  %-28s %7.3f s  ratio %5.3f  CPU share %4.1f %% (the floor of the CPU share)\n",
                  "ideal client (the floor)", ideal.seconds, ideal.seconds / WireLimit(pages), Median(ideal_shares));
    WriteRow("--progress bar --log", with, pages);
    WriteRow("--progress none, no log", without, pages);
    if (ideal.seconds > 0 && with.status == 0 && without.status == 0)
      std::printf("  against the ideal client: with bar and log x %.3f, none x %.3f  (goal <= 1.02)\n",
                  with.logged_seconds / ideal.seconds, without.logged_seconds / ideal.seconds);
    if (with.status == 0 && without.status == 0)
      std::printf("  bar and log against none: writing time x %.3f, CPU time x %.3f\n",
                  with.logged_seconds / without.logged_seconds, with.cpu / without.cpu);
    std::printf("  goals: ratio <= 1.05 (with bar and log), CPU share <= 1 %% of one core\n");
  } catch (const std::exception& e) {
    std::printf("  not measured: %s\n", e.what());
  }

  if (Shell("command -v srec_cat >/dev/null && command -v objcopy >/dev/null") != 0) {
    std::printf("gx5t convert: not measured (srec_cat or objcopy is missing)\n");
  } else {
    // 5.6 MB of random data as S3 records of 16 bytes: 16.8 MB of input.
    std::vector<char> data(5'600'000);
    std::mt19937 random(1);
    for (char& c : data) c = static_cast<char>(random());
    std::ofstream(dir + "/big.bin", std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
    Shell("objcopy -I binary -O srec --srec-forceS3 " + dir + "/big.bin " + dir + "/big.s37");
    const double mb = static_cast<double>(std::filesystem::file_size(dir + "/big.s37")) / 1e6;
    double ours = 1e30, theirs = 1e30;
    for (int round = 0; round < 3; ++round) {
      ours = std::min(ours, Timed(Beside("gx5t") + " convert " + dir + "/big.s37 " + dir + "/big.sfl >/dev/null"));
      theirs = std::min(theirs, Timed("srec_cat " + dir + "/big.s37 -motorola -o " + dir + "/theirs.bin -binary"));
    }
    std::printf("gx5t convert: %.1f MB S3 into SFL, as whole processes, best of three\n", mb);
    std::printf("  gx5t convert %.3f s   srec_cat to binary %.3f s   ratio %.3f  (goal <= 0.5)\n", ours, theirs,
                ours / theirs);
  }
  return 0;
}
