#pragma once
// The frame of the programs that serve a pseudo-terminal (gx5t-target,
// gx5t-relay): the refusal of a command line they cannot take, and the run
// until a signal ends it.
#include <csignal>
#include <functional>
#include <string>

namespace gx5t::target {

// "PROGRAM: ERROR" and the hint to --help on stderr; returns exit status 2.
int RefuseCommandLine(const char* program, const std::string& error);

// Runs `serve` with a flag that SIGINT, SIGTERM and SIGHUP set, which asks
// it to end. Returns exit status 0 when it has ended, 1 when it threw (the
// reason on stderr as "PROGRAM: WHAT").
int ServeUntilSignalled(const char* program, const std::function<void(const volatile std::sig_atomic_t& stop)>& serve);

// The path of the tty served, as the first line on stdout, flushed at once:
// whoever started the program waits for it.
void AnnounceTty(const std::string& tty_path);

}  // namespace gx5t::target
