#pragma once
// Last-resort cleanup when the program is killed or crashes: a terminating
// signal (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM) or a crash signal (SIGSEGV,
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

// What runs when the program is suspended (Ctrl-Z, SIGTSTP), before it
// stops: the serial code drops DTR and RTS, so a board does not sit
// powered while nobody watches. Same rules as a cleanup (signal handler,
// async-signal-safe calls only); up to 4, registering one twice keeps one.
void AddSuspendAction(EmergencyCleanup action);

// Installs the signal handlers once (later calls do nothing). HostTerminal
// calls it after ncurses has taken the terminal; a program without a
// terminal may call it itself.
//
// SIGTSTP runs the suspend actions and then the handler found installed
// (ncurses', which puts the terminal back for the shell, stops the process
// and, after SIGCONT, takes the terminal again and redraws the screen);
// with none found the process simply stops. After `fg` the program goes
// on where it was: a write in progress continues, with the lines down, so
// a board that lost its power fails the write instead of completing it.
void InstallExitSignalHandlers();

// Runs the cleanups now, as the handler would; for tests.
void RunEmergencyCleanups();

// From inside the handler of `sig`: takes `sig` again with its default
// action, unblocked first (the handler runs with it blocked), so that the
// process ends as if no handler had been there (128 + sig for the shell).
// Async-signal-safe. A crash signal raised by the hardware comes back when
// the handler returns and then meets the default action.
void RaiseWithDefaultAction(int sig);

}  // namespace gx5t
