/*
 * Gives the pseudo-terminal programs their common exit statuses and their way to stop. The signal
 * handler only sets a flag, and the serving function has to look at it and return by itself.
 */
#include "target/pty_program.h"

#include <cstdio>
#include <exception>

namespace gx5t::target {

namespace {
volatile std::sig_atomic_t stop_requested = 0;
void RequestStop(int) { stop_requested = 1; }
}  // namespace

int RefuseCommandLine(const char* program, const std::string& error) {
  std::fprintf(stderr, "%s: %s\nTry %s --help.\n", program, error.c_str(), program);
  return 2;
}

int ServeUntilSignalled(const char* program, const std::function<void(const volatile std::sig_atomic_t& stop)>& serve) {
  // The braces leave sa_flags at 0, without SA_RESTART, so a signal interrupts a blocking read
  // with EINTR.
  struct sigaction action {};
  action.sa_handler = RequestStop;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
  try {
    serve(stop_requested);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", program, e.what());
    return 1;
  }
  return 0;
}

void AnnounceTty(const std::string& tty_path) {
  std::printf("%s\n", tty_path.c_str());
  std::fflush(stdout);
}

}  // namespace gx5t::target
