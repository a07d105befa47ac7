#pragma once
// A program started with its standard input, output or error closed (by a
// script's `>&-`, a careless launcher) would hand those numbers to the
// next descriptors it opens: a serial port opened as descriptor 1 gets
// every line meant for stdout, and the board reads it between two frames.

namespace gx5t {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed; the
// first thing every program of the project does. False when /dev/null
// cannot be opened (the program should then end at once).
bool OpenNullOnClosedStandardDescriptors();

}  // namespace gx5t
