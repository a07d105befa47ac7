// The program on a Linux terminal: host seams, then start-up and the idle
// wait until the end key. `gx5t SUBCOMMAND ...` (cli/subcommands.h) runs
// the program's second face, for scripts, instead.
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "cli/subcommands.h"
#include "cli/write_board.h"
#include "platform/failure.h"
#include "platform/host_terminal.h"
#include "platform/standard_descriptors.h"
#include "program/app.h"
#include "program/host_options.h"
#include "program/host_seams.h"
#include "program/startup.h"
#include "runtime/version.h"

// Settles the cases that need no terminal first (subcommand, usage error, version, help), then
// runs the menu program and turns the way it ended into the exit status.
int main(int argc, char** argv) {
  using namespace gx5t;
  // Must precede anything that opens a file: a new file takes the lowest free descriptor, so with
  // standard error closed a port or file could become number 2 and receive the messages.
  if (!OpenNullOnClosedStandardDescriptors()) return 1;
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty()) {
    // The subcommand gets the words after its name, and its result is the exit status.
    if (const Subcommand* sub = FindSubcommand(args[0])) return sub->run({args.begin() + 1, args.end()});
    if (MistypedSubcommand(args[0])) {
      std::fprintf(stderr,
                   "gx5t: unknown subcommand %s (gx5t --help lists them; a configuration's name ends in .CFG)\n",
                   args[0].c_str());
      return exit_status::kUsage;
    }
  }
  HostOptions options = ParseHostOptions(args);
  if (!options.error.empty()) {
    std::fprintf(stderr, "gx5t: %s\n\n%s", options.error.c_str(), HostUsage());
    return exit_status::kUsage;
  }
  if (options.version) {
    std::fputs(VersionText("gx5t").c_str(), stdout);
    return 0;
  }

  // An optional, so that construction can fail inside the try while the seams outlive it.
  std::optional<HostSeams> host;
  try {
    host.emplace(options, options.trace);
  } catch (const Failure& failure) {
    std::fprintf(stderr, "gx5t: %s\n", failure.what());
    return exit_status::kUsage;
  }
  if (options.help) {
    std::vector<std::string> devices;
    // The help names the device paths of ports 1 to 4, which is why it waits until the host seams
    // exist.
    for (int n = 1; n <= 4; ++n) devices.push_back(host->host_ports.DevicePath(n));
    std::fputs(HostHelp(devices).c_str(), stdout);
    std::fputs("\nAnd for both faces of the program:\n"
               "  --trace FILE     record every byte on the serial ports and every DTR/RTS change\n"
               "\n"
               "Subcommands, for scripts (gx5t SUBCOMMAND --help says more):\n", stdout);
    std::fputs(SubcommandSummaries().c_str(), stdout);
    std::fputs("\n", stdout);
    std::fputs(ExitStatusTable(), stdout);
    return 0;
  }
  SerialPorts& ports = host->ports();

  std::string fault;
  int status = 0;
  try {
    HostTerminal terminal;
    App app(Platform{host->clock, terminal, terminal, host->files, ports}, options.tail);
    // The inner try catches while `app` and the terminal still exist, so the channels can be
    // closed. The outer one is for a terminal that cannot be used.
    try {
      RunProgram(app);
    } catch (const EndProgram& end) {
      status = end.status;
      app.rt.CloseChannels();
    } catch (const std::exception& e) {
      // Only kept here, since the terminal is still in the program's hands; it is printed after
      // the restore.
      fault = e.what();
      app.rt.CloseChannels();
    }
    // Reached after a normal return as well as after either handler above.
    ports.DropAllLines();
  } catch (const TerminalUnusable& e) {  // nothing was started, nothing to restore
    std::fprintf(stderr, "gx5t: %s\n", e.what());
    return 1;
  }
  // The terminal was restored above (HostTerminal's end), before anything more is said.
  if (const std::string problem = host->FinishTrace(); !problem.empty()) std::fprintf(stderr, "gx5t: %s\n", problem.c_str());
  // `status` is still 0 after a fault, so returning it would report success.
  if (!fault.empty()) {
    std::fprintf(stderr, "gx5t: stopped: %s\n", fault.c_str());
    return 1;
  }
  return status;
}
