#pragma once
// The options of the host program, given before the command tail:
//   --drive X=DIR   serve drive X: from the host directory DIR
//   --port N=DEVICE serve COMN from the host tty DEVICE
//   --help, --version
// Everything from the first other word on is the command tail, joined by
// single spaces, exactly as the program reads it.
#include <map>
#include <string>
#include <vector>

namespace gx5t {

struct HostOptions {
  std::map<char, std::string> drives;  // upper-case letter -> host directory
  std::map<int, std::string> ports;    // 1..4 -> device path
  bool help = false;
  bool version = false;
  std::string tail;
  std::string error;  // non-empty when the options cannot be taken
};

HostOptions ParseHostOptions(const std::vector<std::string>& args);
const char* HostUsage();

}  // namespace gx5t
