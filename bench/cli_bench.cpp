// gx5t's subcommands as whole processes, as a script runs them, measured
// side by side in one run; prints figures, asserts nothing.
//
//   write:   `gx5t write` of 1024 pages (128 KB) at 115200 bit/s over a
//            pseudo-terminal to gx5t-target in real time, once with
//            --progress bar and --log, once with --progress none and no
//            log: the writing time against the wire's own limit (bar <= 1.05
//            with bar and log on) and the process's CPU share while it
//            writes (bar <= 3 %). The writing time is the one the program
//            measures and logs (first sync byte to the result); the CPU share
//            counts from the first page in the board's flash to the exit, so
//            the 2 s calibration at start-up is left out.
//   convert: `gx5t convert` of a 16 MB S3 file into SFL against `srec_cat`
//            converting the same file to binary; best of three each,
//            interleaved (bar <= 0.5).
//
// Usage: cli_bench [PAGES]   (gx5t and gx5t-target are taken from beside it)
#include <fcntl.h>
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
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "image/sfl_format.h"
#include "shell/text.h"
#include "target/target_process.h"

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
double ProcessCpu(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string f;
  unsigned long long utime = 0, stime = 0;
  for (int i = 3; i <= 15 && fields >> f; ++i) {
    if (i == 14) utime = std::stoull(f);
    if (i == 15) stime = std::stoull(f);
  }
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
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
  char pattern[] = "/tmp/gx5t-cli-bench-XXXXXX";
  const std::string dir = mkdtemp(pattern);

  // The configuration and the image: pages 0 to PAGES-1, all of them sent.
  {
    std::ofstream cfg(dir + "/BENCH.CFG", std::ios::binary);
    cfg << "SANYO Flash ROM Writing soft GX5.EXE CONFIG File\r\nPC$=I;\r\nCOM_PORT=1;\r\nINDIVIDUAL_DATA_FILE=ID.SFL;\r\n"
           "INDIVIDUAL_DATA_START_PAGE=FFFF;\r\nCOM_SPEED= 115200 bps;\r\nAPP_PRG=APP.SFL;\r\nBO$=48;\r\nPATH$=;\r\n"
           "FLASH WRITING LAST ADDRESS=" << gx5t::HexDigits(static_cast<std::uint32_t>(pages * 128 - 1), 6)
        << ";\r\nID=;\r\nEND\r\n";
    std::ofstream image(dir + "/APP.SFL", std::ios::binary);
    for (int page = 0; page < pages; ++page) {
      gx5t::PageBytes bytes;
      for (int i = 0; i < gx5t::kPageSize; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(page * 3 + i * 5);
      image << gx5t::FormatPageLine(static_cast<std::uint32_t>(page), bytes) << "\r\n";
    }
  }
  std::printf("gx5t write: %d pages at %u bit/s over a pseudo-terminal; the wire alone takes %.3f s\n", pages, kSpeed,
              WireLimit(pages));
  try {
    const WriteFigures with = TimedWrite(dir, pages, true);
    const WriteFigures without = TimedWrite(dir, pages, false);
    WriteRow("--progress bar --log", with, pages);
    WriteRow("--progress none, no log", without, pages);
    if (with.status == 0 && without.status == 0)
      std::printf("  bar and log against none: writing time x %.3f, CPU time x %.3f\n",
                  with.logged_seconds / without.logged_seconds, with.cpu / without.cpu);
    std::printf("  bars: ratio <= 1.05, CPU share <= 3 %% (with bar and log)\n");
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
    std::printf("  gx5t convert %.3f s   srec_cat to binary %.3f s   ratio %.3f  (bar <= 0.5)\n", ours, theirs,
                ours / theirs);
  }
  std::filesystem::remove_all(dir);
  return 0;
}
