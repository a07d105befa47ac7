// How close a write of 1024 pages (128 KB) at 115200 bit/s comes to the
// wire's own limit: per page 133 + 3 bytes out and 1 + 3 bytes back, 11 bit
// times each. Measured in one run, printed as ratios (no assertions):
//  - in virtual time with a direct UART, with a USB adapter model (1 ms from
//    hand-over to the wire, 1 ms for a queue-empty query), and with a
//    transport that asks for an empty queue before every byte;
//  - in real time over a pseudo-terminal against gx5t-target, with the
//    program's CPU time beside the wall time.
// Usage: write_bench [PATH-OF-gx5t-target [PAGES [virtual|real]]]
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "platform/prompt_answerer.h"
#include "target/write_setup.h"
#include "image/sfl_format.h"
#include "platform/host_clock.h"
#include "platform/host_files.h"
#include "platform/host_serial.h"
#include "platform/virtual_clock.h"
#include "platform/virtual_display.h"
#include "platform/virtual_keyboard.h"
#include "platform/virtual_serial.h"
#include "protocol/write_sequence.h"
#include "shell/app.h"
#include "shell/text.h"
#include "shell/timing.h"
#include "target/target_process.h"
#include "target/virtual_target.h"

namespace gx5t {
namespace {

constexpr unsigned kSpeed = 115200;

double WireLimit(int pages) { return pages * 140 * 11.0 / kSpeed; }

// A scratch directory with APP.SFL of `pages` pages from page 0.
struct ImageDir {
  explicit ImageDir(int pages) {
    std::string pattern = (std::filesystem::temp_directory_path() / "gx5t-bench-XXXXXX").string();
    path = mkdtemp(pattern.data());
    std::ofstream out(path + "/APP.SFL", std::ios::binary);
    for (int page = 0; page < pages; ++page) {
      PageBytes bytes;
      for (int i = 0; i < kPageSize; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(page * 3 + i * 5);
      out << FormatPageLine(static_cast<std::uint32_t>(page), bytes) << "\r\n";
    }
  }
  ~ImageDir() { std::filesystem::remove_all(path); }
  std::string path;
};

void Configure(App& app, int pages) {
  SetUpUnattendedWrite(app, HexDigits(static_cast<std::uint32_t>(pages), 4),
                       HexDigits(static_cast<std::uint32_t>(pages * 128 - 1), 6));
  app.WriteMode = 3;
}

bool Completed(const VirtualDisplay& display) {
  auto lines = display.Transcript();
  return std::find(lines.begin(), lines.end(), " The writing of flash ROM completed.") != lines.end();
}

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
  void WaitReadable(double until) override { inner_.WaitReadable(until); }
  void Drain() override { inner_.Drain(); }
  void DiscardInput() override { inner_.DiscardInput(); }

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
  void DropAllLines() override { inner_.DropAllLines(); }

 private:
  SerialPorts& inner_;
  std::map<int, std::unique_ptr<DrainingPort>> ports_;
};

// Seconds of virtual time for the whole write sequence; < 0 when it failed.
double VirtualWrite(int pages, double adapter_latency, bool drain_per_byte) {
  ImageDir image(pages);
  VirtualClock clock(1e-5);
  VirtualKeyboard keys(clock);
  VirtualDisplay display;
  HostFileSystem files(image.path);
  files.MapDrive('C', image.path);
  VirtualSerialOptions serial;
  serial.adapter_latency = adapter_latency;
  VirtualSerialPorts virtual_ports(clock, serial);
  DrainingPorts draining(virtual_ports);
  SerialPorts& ports = drain_per_byte ? static_cast<SerialPorts&>(draining) : virtual_ports;
  target::VirtualTarget board(clock, virtual_ports.port(1));
  App app(Platform{clock, keys, display, files, ports}, "");
  Configure(app, pages);
  app.LoopsPerMs = 100;  // one busy-wait pass costs 10 us of virtual time
  const double start = clock.Now();
  try {
    RunWriteSequence(app);
  } catch (const ScriptSpent&) {
    // the closing key prompt: the write is over
  }
  return Completed(display) ? clock.Now() - start : -1;
}


double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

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
  CalibrateDelay(app);  // the short pauses are busy waits, as in the program
  RealResult r;
  const double cpu_start = CpuSeconds();
  const double start = clock.Now();
  RunWriteSequence(app);
  const double wall = clock.Now() - start;
  r.cpu = CpuSeconds() - cpu_start;
  if (Completed(display)) r.wall = wall;
  return r;
}

std::string DefaultTarget() {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return "gx5t-target";
  self[n] = '\0';
  return (std::filesystem::path(self).parent_path() / "gx5t-target").string();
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
  const int pages = argc > 2 ? std::atoi(argv[2]) : 1024;
  const std::string only = argc > 3 ? argv[3] : "";
  const double limit = WireLimit(pages);
  std::printf("write of %d pages at %u bit/s; the wire alone takes %.3f s (140 bytes a page, 11 bit times a byte)\n",
              pages, kSpeed, limit);
  if (only != "real") {
    std::printf("virtual time:\n");
    Row("direct UART", VirtualWrite(pages, 0, false), limit, "(bar <= 1.02)");
    Row("USB adapter model (1 ms latency)", VirtualWrite(pages, 0.001, false), limit, "(bar <= 1.20)");
    Row("USB adapter, queue drained before every byte", VirtualWrite(pages, 0.001, true), limit,
        "(what waiting per byte would cost)");
  }
  if (only == "virtual") return 0;
  std::printf("real time, pseudo-terminal to %s:\n", target_program.c_str());
  try {
    RealResult r = RealWrite(target_program, pages);
    Row("wall time", r.wall, limit, "(bar <= 1.15)");
    if (r.wall > 0) std::printf("  %-44s %8.3f s   %5.1f %% of the wall time   (bar <= 10 %%)\n", "program CPU time", r.cpu, 100 * r.cpu / r.wall);
  } catch (const std::exception& e) {
    std::printf("  not measured: %s\n", e.what());
  }
  return 0;
}
