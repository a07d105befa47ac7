// What a USB-serial adapter's latency costs a write, against the best the
// protocol allows: each page is one frame out (133 bytes), the ACK back,
// the program command out (3 bytes), ACK and checksum back (3 bytes), so
// the wire takes 140 x 11 bit times = 13.37 ms at 115200 bit/s and each of
// the two turnarounds costs at least the adapter's send delay plus its
// receive delay:  best = pages x (13.37 ms + 2 x (tx + rx)).
// A receive tick counts as its whole period (the longest hold).
//
// Measured in one run, printed as ratios time / best (no assertions):
//  - 256 pages in virtual time, the virtual UART modelling the adapter;
//  - 256 pages in real time: gx5t-target behind gx5t-relay, which delays
//    each direction the same way, the program on the host serial port;
//  - 64 pages through Debian's ser2net (RFC 2217 on loopback) to
//    gx5t-target, at ser2net's default settings and with the settings the
//    README recommends (chardelay: false, tcp(nodelay)); best with
//    tx = rx = 0.
// The time is the whole write sequence (synchronisation included, with its
// fixed 10 ms and 50 ms pauses), from a port opened beforehand, as the
// program opens it at start-up.
// Usage: latency_bench [virtual|real|ser2net]... [adapter=N] [runs=N]
//   (all three parts by default; adapter=N measures only the Nth adapter of
//   the table, 1 to 3, and runs=N repeats each real-time relay case N times,
//   2 by default)
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bench_image.h"
#include "image/sfl_format.h"
#include "platform/host_clock.h"
#include "platform/host_files.h"
#include "platform/host_serial_ports.h"
#include "platform/prompt_answerer.h"
#include "platform/virtual_clock.h"
#include "platform/virtual_display.h"
#include "platform/virtual_keyboard.h"
#include "platform/virtual_serial.h"
#include "protocol/write_sequence.h"
#include "serial/line_control.h"
#include "program/app.h"
#include "runtime/text.h"
#include "runtime/timing.h"
#include "support/ser2net_process.h"
#include "support/target_process.h"
#include "target/virtual_target.h"
#include "support/write_setup.h"

namespace gx5t {
namespace {

constexpr unsigned kSpeed = 115200;
constexpr double kPageWire = 140 * 11.0 / kSpeed;  // 13.37 ms

double Best(int pages, double tx, double rx) { return pages * (kPageWire + 2 * (tx + rx)); }

using bench::Completed;
using bench::Configure;
using bench::ImageDir;

// An adapter: send delay, receive delay or tick, as named in the table.
struct Adapter {
  const char* name;
  double tx;
  AdapterDelay rx;
};

const Adapter kAdapters[] = {
    {"1 ms out, 1 ms in", 0.001, {0.001, 0, 0}},
    {"1 ms out, 16 ms receive tick (FTDI default)", 0.001, {0, 0.016, 0}},
    {"4 ms out, 4 ms in (CH340)", 0.004, {0.004, 0, 0}},
};

// Seconds of virtual time; < 0 when the write failed.
double VirtualWrite(int pages, const Adapter& adapter) {
  VirtualSerialOptions serial;
  serial.adapter_latency = adapter.tx;
  serial.receive = adapter.rx;
  serial.receive.phase = 0.0037;  // the adapter's timer is not in step with anything
  return bench::VirtualWrite(pages, serial);
}

// Seconds of wall time for the write on `device`; < 0 when it failed.
double RealWrite(int pages, const std::string& image_dir, const std::function<std::string()>& device) {
  HostClock clock;
  PromptAnswerer keys;
  VirtualDisplay display;
  HostFileSystem files(image_dir);
  files.MapDrive('C', image_dir);
  HostSerialPorts ports(clock);
  ports.MapPort(1, device());
  App app(Platform{clock, keys, display, files, ports}, "");
  Configure(app, pages);
  app.rt.timing.Pauses = PauseKind::kClock;  // as gx5t write pauses
  SetPowerLine(app.rt, app.link, 0);  // opens the port, as start-up does
  const double start = clock.Now();
  RunWriteSequence(app.rt, app.write, WriteSettingsOf(app));
  const double wall = clock.Now() - start;
  return Completed(display) ? wall : -1;
}

std::string Sibling(const char* program) {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return program;
  self[n] = '\0';
  return (std::filesystem::path(self).parent_path() / program).string();
}

void Row(const std::string& what, double seconds, double best, const char* bar) {
  if (seconds < 0)
    std::printf("  %-46s the write FAILED\n", what.c_str());
  else
    std::printf("  %-46s %7.3f s   best %7.3f s   ratio %5.3f   %s\n", what.c_str(), seconds, best, seconds / best, bar);
}

std::vector<std::string> RelayArgs(const Adapter& a, const std::string& device) {
  std::vector<std::string> args = {"--send-delay", std::to_string(a.tx)};
  if (a.rx.tick > 0)
    args.insert(args.end(), {"--receive-tick", std::to_string(a.rx.tick)});
  else
    args.insert(args.end(), {"--receive-delay", std::to_string(a.rx.fixed)});
  args.push_back(device);
  return args;
}

}  // namespace
}  // namespace gx5t

int main(int argc, char** argv) {
  using namespace gx5t;
  std::vector<std::string> parts;
  int only_adapter = 0, runs = 2;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("adapter=", 0) == 0)
      only_adapter = std::atoi(arg.c_str() + 8);
    else if (arg.rfind("runs=", 0) == 0)
      runs = std::max(1, std::atoi(arg.c_str() + 5));
    else
      parts.push_back(arg);
  }
  if (only_adapter < 0 || only_adapter > static_cast<int>(std::size(kAdapters))) {
    std::fprintf(stderr, "latency_bench: adapter=N takes 1 to %zu\n", std::size(kAdapters));
    return 64;
  }
  auto measured = [&](const Adapter& a) { return only_adapter == 0 || &a == &kAdapters[only_adapter - 1]; };
  if (parts.empty()) parts = {"virtual", "real", "ser2net"};
  auto wanted = [&](const char* p) { return std::find(parts.begin(), parts.end(), p) != parts.end(); };
  const std::string target_program = Sibling("gx5t-target");
  const std::string relay_program = Sibling("gx5t-relay");
  std::printf("best = pages x (%.2f ms + 2 x (tx + rx)) at %u bit/s; a receive tick counts as its period\n",
              kPageWire * 1000, kSpeed);

  if (wanted("virtual")) {
    std::printf("virtual time, 256 pages, the virtual UART as the adapter:\n");
    for (const Adapter& a : kAdapters)
      if (measured(a)) Row(a.name, VirtualWrite(256, a), Best(256, a.tx, a.rx.Longest()), "(bar <= 1.05)");
  }
  if (wanted("real")) {
    std::printf("real time, 256 pages, %s behind gx5t-relay, each adapter %d times;\n"
                "  'pages only' is (T(256 pages) - T(1 page)) / best(255 pages): the synchronisation left out:\n",
                target_program.c_str(), runs);
    ImageDir image(256), one(1);
    for (const Adapter& a : kAdapters) {
      if (!measured(a)) continue;
      for (int run = 0; run < runs; ++run) {
        try {
          auto through_relay = [&](int pages, const std::string& dir) {
            target::TargetProcess board(target_program, {"--speed", std::to_string(kSpeed)});
            target::TargetProcess relay(relay_program, RelayArgs(a, board.tty_path()));
            return RealWrite(pages, dir, [&] { return relay.tty_path(); });
          };
          const double whole = through_relay(256, image.path);
          const double single = through_relay(1, one.path);
          const double best = Best(256, a.tx, a.rx.Longest());
          Row(a.name, whole, best, "(bar <= 1.05)");
          if (whole > 0 && single > 0)
            std::printf("  %-46s %7.3f s   best %7.3f s   ratio %5.3f\n", "  pages only", whole - single,
                        Best(255, a.tx, a.rx.Longest()), (whole - single) / Best(255, a.tx, a.rx.Longest()));
        } catch (const std::exception& e) {
          std::printf("  %-46s not measured: %s\n", a.name, e.what());
        }
      }
    }
  }
  if (wanted("ser2net")) {
    std::printf("real time, 64 pages, RFC 2217 through ser2net on loopback to %s:\n", target_program.c_str());
    ImageDir image(64), one(1);
    for (bool defaults : {true, false}) {
      const char* name = defaults ? "ser2net defaults" : "chardelay: false, tcp(nodelay) (README)";
      try {
        auto through_ser2net = [&](int pages, const std::string& dir) {
          target::TargetProcess board(target_program, {"--speed", std::to_string(kSpeed)});
          target::Ser2netSettings settings;
          settings.chardelay = defaults;
          settings.nodelay = !defaults;
          target::Ser2netProcess server(board.tty_path(), settings);
          return RealWrite(pages, dir, [&] { return server.address(); });
        };
        const double whole = through_ser2net(64, image.path);
        const double single = through_ser2net(1, one.path);
        Row(name, whole, Best(64, 0, 0), defaults ? "(reported)" : "(bar <= 1.3)");
        if (whole > 0 && single > 0)
          std::printf("  %-46s %7.3f s   best %7.3f s   ratio %5.3f   %.2f ms a page over the wire time\n",
                      "  pages only", whole - single, Best(63, 0, 0), (whole - single) / Best(63, 0, 0),
                      1000 * (whole - single - Best(63, 0, 0)) / 63);
      } catch (const std::exception& e) {
        std::printf("  %-46s not measured: %s\n", name, e.what());
      }
    }
  }
  return 0;
}
