#pragma once
// The command line of gx5t-target, the simulated board served on a
// pseudo-terminal.
#include <string>
#include <vector>

#include "target/target_board.h"

namespace gx5t::target {

struct TargetOptions {
  unsigned speed = 115200;  // bit/s
  std::string flash_out;   // raw image of the written pages, "" for none
  bool verbose = false;    // one line per programmed page
  bool help = false;
  bool version = false;
  TargetFaults faults;
  std::string error;  // non-empty when the command line cannot be taken
};

TargetOptions ParseTargetOptions(const std::vector<std::string>& args);
const char* TargetUsage();

}  // namespace gx5t::target
