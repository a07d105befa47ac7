// gx5t-target: the simulated target board on a pseudo-terminal.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/standard_descriptors.h"
#include "runtime/version.h"
#include "target/pty_program.h"
#include "target/pty_target.h"
#include "target/target_options.h"

int main(int argc, char** argv) {
  using namespace gx5t::target;
  // This comes before anything is opened: a new descriptor takes the lowest free number, so with
  // stdout closed the pseudo-terminal could become descriptor 1 and receive the printed text.
  if (!gx5t::OpenNullOnClosedStandardDescriptors()) return 1;
  TargetOptions options = ParseTargetOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (options.help) {
    std::fputs(TargetUsage(), stdout);
    return 0;
  }
  if (options.version) {
    std::fputs(gx5t::VersionText("gx5t-target").c_str(), stdout);
    return 0;
  }
  if (!options.error.empty()) return RefuseCommandLine("gx5t-target", options.error);
  return ServeUntilSignalled("gx5t-target", [&](const volatile std::sig_atomic_t& stop) {
    PtyTarget target(options);
    // The target is built before its path is announced, so the tty exists when the reader of that
    // line opens it. The description goes to stderr and leaves stdout to the path. An exception
    // here ends as status 1.
    AnnounceTty(target.tty_path());
    std::fprintf(stderr, "gx5t-target: a board at %u bit/s on %s%s%s\n", options.speed, target.tty_path().c_str(),
                 options.flash_out.empty() ? "" : ", flash in ", options.flash_out.c_str());
    target.Serve(stop);
  });
}
