#pragma once
// The options of the host program, wherever they stand on the command line:
//   --drive X=DIR   serve drive X: from the host directory DIR
//   --port N=DEVICE serve COMN from the host tty DEVICE
//   --help, --version
//   --              ends the options: every later word is the command tail
// Every other word is the command tail, joined by single spaces, exactly as
// the program reads it: a configuration name, or -K / -KZX. Any other word
// beginning with "-" is an unknown option, refused with the usage. A
// configuration named by an absolute host path (/home/op/A.CFG) is given to
// the program as the DOS name of that file on its drive (C:\home\op\A.CFG).
#include <map>
#include <string>
#include <vector>

#include "platform/command_line.h"

namespace gx5t {

struct HostOptions {
  std::map<char, std::string> drives;  // upper-case letter -> host directory
  std::map<int, std::string> ports;    // 1..4 -> device path
  bool help = false;
  bool version = false;
  std::string trace;  // --trace FILE
  std::string tail;
  std::string error;  // non-empty when the options cannot be taken
};

// The menu program's command line: the options above and --trace FILE.
HostOptions ParseHostOptions(const std::vector<std::string>& args);

// For the subcommands that serve drives and ports as the program does:
// the --drive and --port options, their values read into `o` (false and
// o.error when one is malformed), and the configuration's name as the
// program is given it.
std::vector<OptionSpec> HostOptionSpecs();
bool ReadHostOptions(const CommandLine& line, HostOptions& o);
void SetConfigName(const std::string& name, HostOptions& o);

// The DOS name of a file given by its absolute host path, on the drive that
// holds it (C: is the host root unless mapped; the deepest mapping wins).
// "" and `error` set when no drive holds it.
std::string DosNameForHostPath(const std::string& host_path, const std::map<char, std::string>& drives,
                               std::string* error);

// The usage, for errors (on stderr) and --help.
const char* HostUsage();
// --help: the usage, how to leave the program, and the device behind each
// COM port (`com_devices`, COM1 first).
std::string HostHelp(const std::vector<std::string>& com_devices);

}  // namespace gx5t
