#pragma once
// The host's option syntax, one parser for every face of the program
// (getopt_long): `--name VALUE` and `--name=VALUE`, short flags, options
// before, between and after the operands, `--` ending the options, a long
// name shortened to any unique prefix.
#include <functional>
#include <string>
#include <vector>

namespace gx5t {

struct OptionSpec {
  std::string name;     // the long name without "--"
  bool takes_value = false;
  char short_name = 0;  // 'h' for -h; 0 for none
};

struct GivenOption {
  std::string name;   // the long name, also when the short one was given
  std::string value;  // "" for a flag
};

struct CommandLine {
  std::vector<GivenOption> options;   // in the order given
  std::vector<std::string> operands;  // in the order given
  std::size_t operands_before_end = 0;  // how many operands stood before "--" (all without one)
  std::string error;                  // a usage error; "" when the line was taken

  bool Has(const std::string& name) const;
  // The value given last, `fallback` when none was.
  std::string Last(const std::string& name, const std::string& fallback = "") const;
  bool Given(const std::string& name) const { return Has(name); }
  // Every value given, in order.
  std::vector<std::string> All(const std::string& name) const;
};

// `operand_word` names the words that begin with "-" and are operands all
// the same (the menu program's -K); none when it is empty.
CommandLine ParseCommandLine(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs,
                             const std::function<bool(const std::string&)>& operand_word = {});

}  // namespace gx5t
