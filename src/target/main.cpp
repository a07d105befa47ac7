// gx5t-target: the simulated target board on a pseudo-terminal.
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "shell/version.h"
#include "target/pty_target.h"
#include "target/target_options.h"

namespace {
volatile std::sig_atomic_t stop_requested = 0;
void RequestStop(int) { stop_requested = 1; }
}  // namespace

int main(int argc, char** argv) {
  using namespace gx5t::target;
  TargetOptions options = ParseTargetOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (options.help) {
    std::fputs(TargetUsage(), stdout);
    return 0;
  }
  if (options.version) {
    std::fputs(gx5t::VersionText("gx5t-target").c_str(), stdout);
    return 0;
  }
  if (!options.error.empty()) {
    std::fprintf(stderr, "gx5t-target: %s\nTry gx5t-target --help.\n", options.error.c_str());
    return 2;
  }
  struct sigaction action {};
  action.sa_handler = RequestStop;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
  try {
    PtyTarget target(options);
    std::printf("%s\n", target.tty_path().c_str());
    std::fflush(stdout);
    std::fprintf(stderr, "gx5t-target: a board at %u bit/s on %s%s%s\n", options.speed, target.tty_path().c_str(),
                 options.flash_out.empty() ? "" : ", flash in ", options.flash_out.c_str());
    target.Serve(stop_requested);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "gx5t-target: %s\n", e.what());
    return 1;
  }
  return 0;
}
