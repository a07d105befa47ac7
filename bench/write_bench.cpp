// How close a write of 1024 pages (128 KB) at 115200 bit/s comes to the
// wire's own limit: per page 133 + 3 bytes out and 1 + 3 bytes back, 11 bit
// times each. Measured in one run, printed as ratios (no assertions):
//  - in virtual time with a direct UART, with a USB adapter model (1 ms from
//    hand-over to the wire, 1 ms for a queue-empty query), and with a
//    transport that asks for an empty queue before every byte;
//  - in real time over a pseudo-terminal against gx5t-target, with the
//    program's CPU time beside the wall time;
//  - the real program (gx5t beside this benchmark) in a terminal (tmux)
//    writing over a pseudo-terminal to gx5t-target: F1, and the writing
//    time it reports itself; then how long the end key takes to end it in
//    the middle of a write.
// Each real-time figure stands beside the rig's floor, the ideal client
// (bench/ideal_client.h) writing the same pages to a board of its own, and
// each figure beside its goal. The real-time runs are the median of RUNS
// (default 3). PAGES above 65535 are cut to 65535, the most the app mode
// writes.
// Usage: write_bench [PATH-OF-gx5t-target [PAGES [virtual|real [RUNS]]]]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "config/config_file.h"
#include "platform/prompt_answerer.h"
#include "support/write_setup.h"
#include "bench_image.h"
#include "ideal_client.h"
#include "image/sfl_format.h"
#include "platform/host_clock.h"
#include "platform/host_files.h"
#include "platform/host_serial_ports.h"
#include "platform/virtual_clock.h"
#include "platform/virtual_display.h"
#include "platform/virtual_keyboard.h"
#include "platform/virtual_serial.h"
#include "protocol/write_sequence.h"
#include "program/app.h"
#include "runtime/text.h"
#include "runtime/timing.h"
#include "support/target_process.h"
#include "target/virtual_target.h"

namespace gx5t {
namespace {

constexpr unsigned kSpeed = 115200;

double WireLimit(int pages) { return pages * 140 * 11.0 / kSpeed; }

using bench::Completed;
using bench::Configure;
using bench::ImageDir;

// A port that asks the driver for an empty transmit queue before every byte.
class DrainingPort : public SerialPort {
 public:
  explicit DrainingPort(SerialPort& inner) : inner_(inner) {}
  void SetSpeed(unsigned bps) override { inner_.SetSpeed(bps); }
  unsigned Speed() const override { return inner_.Speed(); }
  void SetModemLines(bool dtr, bool rts) override { inner_.SetModemLines(dtr, rts); }
  bool HasModemLines() const override { return inner_.HasModemLines(); }
  void Write(const std::uint8_t* data, std::size_t n) override {
    for (std::size_t i = 0; i < n; ++i) {
      inner_.Drain();
      inner_.Write(data + i, 1);
    }
  }
  std::size_t Read(std::uint8_t* buffer, std::size_t capacity) override { return inner_.Read(buffer, capacity); }
  std::size_t ReadWithin(std::uint8_t* buffer, std::size_t capacity, double until) override {
    return inner_.ReadWithin(buffer, capacity, until);
  }
  void Drain() override { inner_.Drain(); }
  void DiscardInput() override { inner_.DiscardInput(); }
  bool gone() const override { return inner_.gone(); }
  void Reopen() override { inner_.Reopen(); }

 private:
  SerialPort& inner_;
};

class DrainingPorts : public SerialPorts {
 public:
  explicit DrainingPorts(SerialPorts& inner) : inner_(inner) {}
  SerialPort& Port(int number) override {
    auto& wrapped = ports_[number];
    if (!wrapped) wrapped = std::make_unique<DrainingPort>(inner_.Port(number));
    return *wrapped;
  }
  bool OpenIfPresent(int number) override { return inner_.OpenIfPresent(number) && (Port(number), true); }
  void DropAllLines() override { inner_.DropAllLines(); }

 private:
  SerialPorts& inner_;
  std::map<int, std::unique_ptr<DrainingPort>> ports_;
};

// Seconds of virtual time for the whole write sequence; < 0 when it failed.
double VirtualWrite(int pages, double adapter_latency, bool drain_per_byte) {
  VirtualSerialOptions serial;
  serial.adapter_latency = adapter_latency;
  std::unique_ptr<DrainingPorts> draining;
  return bench::VirtualWrite(pages, serial, [&](VirtualSerialPorts& ports) -> SerialPorts& {
    if (!drain_per_byte) return ports;
    draining = std::make_unique<DrainingPorts>(ports);
    return *draining;
  });
}


double CpuSeconds() { return bench::CpuSeconds(RUSAGE_SELF); }

struct RealResult {
  double wall = -1, cpu = 0;
};

RealResult RealWrite(const std::string& target_program, int pages) {
  ImageDir image(pages);
  target::TargetProcess board(target_program, {"--speed", std::to_string(kSpeed)});
  HostClock clock;
  PromptAnswerer keys;
  VirtualDisplay display;
  HostFileSystem files(image.path);
  files.MapDrive('C', image.path);
  HostSerialPorts ports(clock);
  ports.MapPort(1, board.tty_path());
  App app(Platform{clock, keys, display, files, ports}, "");
  Configure(app, pages);
  app.rt.timing.Pauses = PauseKind::kClock;  // as gx5t write pauses
  RealResult r;
  const double cpu_start = CpuSeconds();
  const double start = clock.Now();
  RunWriteSequence(app.rt, app.write, WriteSettingsOf(app));
  const double wall = clock.Now() - start;
  r.cpu = CpuSeconds() - cpu_start;
  if (Completed(display)) r.wall = wall;
  return r;
}

std::string Beside(const char* program) {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return program;
  self[n] = '\0';
  return (std::filesystem::path(self).parent_path() / program).string();
}

std::string DefaultTarget() { return Beside("gx5t-target"); }

std::string Quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs a shell command; its standard output, or "" when it failed.
std::string Shell(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buffer[4096];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  return pclose(p) == 0 ? out : std::string();
}

// The real program in a private tmux server: an 80 x 25 terminal, the
// configuration BENCH.CFG in the image directory, COM1 on the board's tty.
class TerminalProgram {
 public:
  TerminalProgram(const std::string& dir, const std::string& board_tty) : dir_(dir) {
    std::ofstream(dir + "/tmux.conf") << "set -g status off\nset -g default-terminal screen\n"
                                         "set -sg escape-time 0\nset -g remain-on-exit on\n";
    std::string command = "exec " + Quoted(Beside("gx5t")) + " --port 1=" + Quoted(board_tty) +
                          " --port 2=/dev/gx5t-none --port 3=/dev/gx5t-none --port 4=/dev/gx5t-none BENCH.CFG";
    started_ = Tmux("new-session -d -s bench -x 80 -y 25 -c " + Quoted(dir) + " " + Quoted(command), nullptr);
  }
  ~TerminalProgram() { Tmux("kill-server", nullptr); }
  bool started() const { return started_; }
  std::string Screen() {
    std::string out;
    Tmux("capture-pane -p -t bench", &out);
    return out;
  }
  bool Ended() {
    std::string out;
    Tmux("display-message -p -t bench '#{pane_dead}'", &out);
    return out.rfind("1", 0) == 0;
  }
  void Send(const std::string& key) { Tmux("send-keys -t bench " + key, nullptr); }
  // Waits until the screen shows `text` (checked every `step` seconds);
  // returns the screen, or "" after `limit` seconds.
  std::string WaitFor(const std::string& text, double limit, double step = 0.05) {
    const double until = MonotonicSeconds() + limit;
    do {
      std::string screen = Screen();
      if (screen.find(text) != std::string::npos) return screen;
      std::this_thread::sleep_for(std::chrono::duration<double>(step));
    } while (MonotonicSeconds() < until);
    return "";
  }

 private:
  bool Tmux(const std::string& args, std::string* out) {
    std::string command = "tmux -S " + Quoted(dir_ + "/tmux.sock") + " -f " + Quoted(dir_ + "/tmux.conf") + " " +
                          args + " 2>/dev/null";
    std::string got = Shell(command + "; echo ok");
    if (out) *out = got;
    return got.size() >= 3 && got.compare(got.size() - 3, 3, "ok\n") == 0;
  }
  std::string dir_;
  bool started_ = false;
};

const char* const kMenuLine = "  [F1]: It writes Firmware application in the CPU.";

// The real program in a terminal on BENCH.CFG against a simulated board,
// F1 pressed once its menu shows.
struct TerminalF1 {
  TerminalF1(const std::string& target_program, int pages)
      : image(pages), board(target_program, {"--speed", std::to_string(kSpeed)}) {
    bench::WriteBenchConfig(image.path, pages);
    program = std::make_unique<TerminalProgram>(image.path, board.tty_path());
    if (!program->started() || program->WaitFor(kMenuLine, 15).empty()) return;
    program->Send("F1");
    started = true;
  }
  ImageDir image;
  target::TargetProcess board;
  std::unique_ptr<TerminalProgram> program;
  bool started = false;
};

// The writing time the program reports for F1 in a terminal (< 0: failed).
double TerminalWrite(const std::string& target_program, int pages) {
  TerminalF1 run(target_program, pages);
  if (!run.started) return -1;
  TerminalProgram& program = *run.program;
  std::string screen = program.WaitFor("   Press any key !!", pages * 0.05 + 30, 0.2);
  const std::string kTime = " In the Flash writing time, it was to be in ";
  std::size_t at = screen.find(kTime);
  if (screen.find(" The writing of flash ROM completed.") == std::string::npos || at == std::string::npos) return -1;
  double seconds = std::atof(screen.c_str() + at + kTime.size());
  program.Send("Space");
  program.WaitFor(kMenuLine, 5);
  program.Send("Escape");
  return seconds;
}

// Seconds from the end key, pressed in the middle of a write, until the
// program has ended (< 0: it did not end within 5 s).
double EndKeyDuringWrite(const std::string& target_program, int pages) {
  TerminalF1 run(target_program, pages);
  if (!run.started) return -1;
  TerminalProgram& program = *run.program;
  if (program.WaitFor(" It is writing Firmware application.", 10).empty()) return -1;
  std::this_thread::sleep_for(std::chrono::seconds(1));  // pages are going out
  const double start = MonotonicSeconds();
  program.Send("Escape");
  while (MonotonicSeconds() - start < 5) {
    if (program.Ended()) return MonotonicSeconds() - start;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return -1;
}

double Median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  if (v.front() < 0) return -1;  // a failed run counts as failed
  return v[v.size() / 2];
}

void Row(const char* what, double seconds, double limit, const char* bar) {
  if (seconds < 0)
    std::printf("  %-44s the write FAILED\n", what);
  else
    std::printf("  %-44s %8.3f s   ratio %6.3f   %s\n", what, seconds, seconds / limit, bar);
}

}  // namespace
}  // namespace gx5t

int main(int argc, char** argv) {
  using namespace gx5t;
  const std::string target_program = argc > 1 ? argv[1] : DefaultTarget();
  int pages = argc > 2 ? std::atoi(argv[2]) : 1024;
  if (pages > bench::kMostAppPages) {
    std::printf("%d pages asked for; the app mode writes pages 0000h to FFFEh at most: %d pages\n", pages,
                bench::kMostAppPages);
    pages = bench::kMostAppPages;
  }
  const std::string only = argc > 3 ? argv[3] : "";
  const double limit = WireLimit(pages);
  std::printf("write of %d pages at %u bit/s; the wire alone takes %.3f s (140 bytes a page, 11 bit times a byte)\n",
              pages, kSpeed, limit);
  if (only != "real") {
    std::printf("virtual time:\n");
    Row("direct UART", VirtualWrite(pages, 0, false), limit, "(goal <= 1.02)");
    Row("USB adapter model (1 ms latency)", VirtualWrite(pages, 0.001, false), limit, "(goal <= 1.20)");
    Row("USB adapter, queue drained before every byte", VirtualWrite(pages, 0.001, true), limit,
        "(what waiting per byte would cost)");
  }
  if (only == "virtual") return 0;
  const int runs = argc > 4 ? std::max(1, std::atoi(argv[4])) : 3;
  std::printf("real time, pseudo-terminal to %s (median of %d):\n", target_program.c_str(), runs);
  try {
    std::vector<double> walls, cpus, terminal, ideals;
    for (int i = 0; i < runs; ++i) {  // side by side, alternating
      {
        ImageDir image(pages);
        target::TargetProcess board(target_program, {"--speed", std::to_string(kSpeed)});
        ideals.push_back(bench::IdealWrite(board.tty_path(), image.image).seconds);
      }
      RealResult r = RealWrite(target_program, pages);
      walls.push_back(r.wall);
      cpus.push_back(r.wall > 0 ? r.cpu / r.wall : 0);
      terminal.push_back(TerminalWrite(target_program, pages));
    }
    auto each = [&](const std::vector<double>& seconds) {
      std::printf("  %-44s", "  each run:");
      for (double t : seconds) std::printf(t < 0 ? " FAILED" : " %.3f", t / limit);
      std::printf("\n");
    };
    const double wall = Median(walls), ideal = Median(ideals);
    Row("ideal client on the same rig (the floor)", ideal, limit, "");
    each(ideals);
    Row("write sequence, no terminal", wall, limit, "(goal <= 1.15)");
    if (wall > 0 && ideal > 0) std::printf("  %-44s %8.3f   (goal <= 1.02)\n", "  against the ideal client:", wall / ideal);
    each(walls);
    if (wall > 0)
      std::printf("  %-44s %5.1f %% of the wall time   (goal <= 1 %% of one core)\n", "program CPU time", 100 * Median(cpus));
    Row("the program in a terminal (tmux), F1", Median(terminal), limit, "(its own writing time; goal <= 1.03)");
    each(terminal);
    const double end_key = EndKeyDuringWrite(target_program, pages);
    if (end_key < 0)
      std::printf("  %-44s did not end the program\n", "end key in the middle of a write");
    else
      std::printf("  %-44s %8.3f s until the program ended   (goal <= 0.25)\n", "end key in the middle of a write",
                  end_key);
  } catch (const std::exception& e) {
    std::printf("  not measured: %s\n", e.what());
  }
  return 0;
}
