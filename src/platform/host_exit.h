#pragma once
// Last-resort cleanup when the program is killed or crashes: a terminating
// signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT) or a crash signal (SIGSEGV,
// SIGBUS, SIGILL, SIGFPE, SIGABRT). The handler runs every registered
// cleanup, latest first, then ends the process by the same signal with its
// default action (so the shell sees 128 + signal, 130 for Ctrl-C).
//
// The normal exit paths (the end key, an exception that unwinds main) do not
// come here: there the owners restore their devices in their destructors.
namespace gx5t {

// A cleanup runs inside a signal handler: it may only make async-signal-safe
// calls (write, ioctl, tcsetattr, close, unlink ...), no allocation, no
// locks, no stdio. The serial code registers one that drops DTR and RTS
// (TIOCMBIC) on the ports it holds open; the terminal registers one that
// writes its reset sequences and puts back the saved tty modes.
using EmergencyCleanup = void (*)();

// Up to 8 cleanups; registering one twice keeps one entry. Safe to call at
// any time, also while a signal may arrive.
void AddEmergencyCleanup(EmergencyCleanup cleanup);
void RemoveEmergencyCleanup(EmergencyCleanup cleanup);

// Installs the signal handlers once (later calls do nothing). HostTerminal
// calls it; a program without a terminal may call it itself.
void InstallExitSignalHandlers();

// Runs the cleanups now, as the handler would; for tests.
void RunEmergencyCleanups();

}  // namespace gx5t
