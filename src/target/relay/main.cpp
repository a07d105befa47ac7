// gx5t-relay: a modelled USB-serial adapter between two pseudo-terminals.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/standard_descriptors.h"
#include "target/pty_program.h"
#include "target/pty_relay.h"

int main(int argc, char** argv) {
  using namespace gx5t::target;
  if (!gx5t::OpenNullOnClosedStandardDescriptors()) return 1;
  RelayOptions options = ParseRelayOptions(std::vector<std::string>(argv + 1, argv + argc));
  // Help goes ahead of the error check, so a command line that has both prints the usage and exits
  // with 0.
  if (options.help) {
    std::fputs(RelayUsage(), stdout);
    return 0;
  }
  if (!options.error.empty()) return RefuseCommandLine("gx5t-relay", options.error);
  return ServeUntilSignalled("gx5t-relay", [&](const volatile std::sig_atomic_t& stop) {
    // The relay is built inside the callback, so the pty and the device are open just while it
    // runs. The constructor must finish first, as it provides the path announced next.
    PtyRelay relay(options);
    AnnounceTty(relay.tty_path());
    relay.Serve(stop);
  });
}
