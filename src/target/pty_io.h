#pragma once
// What the programs on a pseudo-terminal (gx5t-target, gx5t-relay) share:
// a new pty with its tty end raw, raw mode for a device, the waits of
// their loops, the failures they end with, and the times their command
// lines take.
#include <time.h>

#include <string>

namespace gx5t::target {

// Throws std::runtime_error: `what`, then the reason errno gives.
[[noreturn]] void FailWithErrno(const std::string& what);

// Puts the tty `fd` in raw mode (no echo, no translation), when it is one.
void MakeRaw(int fd);

// Opens a new pseudo-terminal: returns its master end (non-blocking) and
// sets `tty_path` to its tty end, which is raw from the start, so that
// nothing the writer sends is echoed or translated before it has set the
// tty up itself. Throws std::runtime_error.
int OpenRawPty(std::string& tty_path);

// A time in seconds from 0 to `max`, the whole of `text` a number; false
// (and `value` left alone) for anything else.
bool ReadSeconds(const std::string& text, double max, double* value);

// `seconds` (none when less than 0) for ppoll and nanosleep.
timespec Interval(double seconds);

}  // namespace gx5t::target
