#pragma once
// The subcommands of gx5t: the second face of the program, for scripts.
// `gx5t NAME ARGS...` runs the entry of that name; anything else starts the
// menu program. Each entry takes the arguments after its name and returns
// the exit status.
#include <string>
#include <string_view>
#include <vector>

namespace gx5t {

using SubcommandRun = int (*)(const std::vector<std::string>& args);

struct Subcommand {
  const char* name;
  SubcommandRun run;
  const char* summary;  // one line for the usage text
};

// The table; nullptr when `name` is none of its entries.
const Subcommand* FindSubcommand(std::string_view name);
// A first word that is meant as a subcommand and names none: a plain word
// (letters, digits, "-", "_", not beginning with "-"), neither a
// configuration's name nor a path.
bool MistypedSubcommand(const std::string& word);
// "  write    write one board ..." lines for the usage text.
std::string SubcommandSummaries();

// The entries.
int RunWrite(const std::vector<std::string>& args);
int RunCheck(const std::vector<std::string>& args);  // cli/write_command.cpp
int RunGang(const std::vector<std::string>& args);  // cli/gang_run.cpp
int RunConvert(const std::vector<std::string>& args);
int RunInfo(const std::vector<std::string>& args);
int RunExport(const std::vector<std::string>& args);
int RunRecords(const std::vector<std::string>& args);  // cli/records_command.cpp

}  // namespace gx5t
