// gx5t-relay: a modelled USB-serial adapter between two pseudo-terminals.
#include <csignal>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "target/pty_relay.h"

namespace {
volatile std::sig_atomic_t stop_requested = 0;
void RequestStop(int) { stop_requested = 1; }
}  // namespace

int main(int argc, char** argv) {
  using namespace gx5t::target;
  RelayOptions options = ParseRelayOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (options.help) {
    std::fputs(RelayUsage(), stdout);
    return 0;
  }
  if (!options.error.empty()) {
    std::fprintf(stderr, "gx5t-relay: %s\nTry gx5t-relay --help.\n", options.error.c_str());
    return 2;
  }
  struct sigaction action {};
  action.sa_handler = RequestStop;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
  try {
    PtyRelay relay(options);
    std::printf("%s\n", relay.tty_path().c_str());
    std::fflush(stdout);
    relay.Serve(stop_requested);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "gx5t-relay: %s\n", e.what());
    return 1;
  }
  return 0;
}
