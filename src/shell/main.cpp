// The program on a Linux terminal: host seams, then start-up and the idle
// wait until the end key.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "cli/ports_command.h"
#include "platform/failure.h"
#include "platform/host_clock.h"
#include "platform/host_files.h"
#include "platform/host_serial.h"
#include "platform/host_terminal.h"
#include "shell/app.h"
#include "shell/host_options.h"
#include "shell/startup.h"
#include "shell/version.h"

int main(int argc, char** argv) {
  using namespace gx5t;
  // Only the first word is compared: after "--drive C=/", the word ports goes into the tail
  // instead.
  if (argc > 1 && std::string(argv[1]) == "ports")
    return RunPortsCommand(std::vector<std::string>(argv + 2, argv + argc));
  HostOptions options = ParseHostOptions(std::vector<std::string>(argv + 1, argv + argc));
  // Checked before --version and --help, so a malformed option is refused even when one of those
  // was read before it.
  if (!options.error.empty()) {
    std::fprintf(stderr, "gx5t: %s\n\n%s", options.error.c_str(), HostUsage());
    return 2;
  }
  if (options.version) {
    std::fputs(VersionText("gx5t").c_str(), stdout);
    return 0;
  }

  HostClock clock;
  HostFileSystem files;
  HostSerialPorts ports(clock);
  try {
    for (const auto& [letter, dir] : options.drives) files.MapDrive(letter, dir);
    for (const auto& [number, device] : options.ports) ports.MapPort(number, device);
  } catch (const Failure& failure) {
    std::fprintf(stderr, "gx5t: %s\n", failure.what());
    return 2;
  }
  // Help waits until the mappings are made, so the device paths it is given come from the ports
  // object after each --port option was applied.
  if (options.help) {
    std::vector<std::string> devices;
    for (int n = 1; n <= 4; ++n) devices.push_back(ports.DevicePath(n));
    std::fputs(HostHelp(devices).c_str(), stdout);
    return 0;
  }

  // Both are declared outside the block because they are read after the App and the terminal have
  // been destroyed.
  std::string fault;
  int status = 0;
  try {
    HostTerminal terminal;
    App app(Platform{clock, terminal, terminal, files, ports}, options.tail);
    try {
      RunProgram(app);
    } catch (const EndProgram& end) {
      status = end.status;
      // Either handler closes the channels while the App still exists and then falls through to
      // DropAllLines, so a fault reaches that step just as the end key does.
      app.CloseChannels();
    } catch (const std::exception& e) {
      fault = e.what();
      app.CloseChannels();
    }
    ports.DropAllLines();
  } catch (const TerminalUnusable& e) {  // nothing was started, nothing to restore
    std::fprintf(stderr, "gx5t: %s\n", e.what());
    return 1;
  }
  // The terminal was restored above (HostTerminal's end), before anything more is said.
  if (!fault.empty()) {
    std::fprintf(stderr, "gx5t: stopped: %s\n", fault.c_str());
    return 1;
  }
  return status;
}
