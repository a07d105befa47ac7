#include "cli/subcommands.h"

#include "cli/ports_command.h"

namespace gx5t {

namespace {

// `ports` (the listing of the machine's serial devices) is one more entry here.
const Subcommand kSubcommands[] = {
    {"write", RunWrite, "write one board from a configuration and exit with a status"},
    {"gang", RunGang, "write the same configuration to several boards at once, one per device"},
    {"convert", RunConvert, "convert Intel HEX, S-records or a C byte table into SFL"},
    {"info", RunInfo, "show the pages of an SFL image"},
    {"export", RunExport, "write the pages of an SFL image as Intel HEX or raw binary"},
    {"ports", RunPortsCommand, "list the serial ports of this machine and whether they can be opened"},
};

}  // namespace

const Subcommand* FindSubcommand(std::string_view name) {
  for (const Subcommand& entry : kSubcommands)
    if (name == entry.name) return &entry;
  return nullptr;
}

std::string SubcommandSummaries() {
  std::string text;
  for (const Subcommand& entry : kSubcommands) {
    std::string name = entry.name;
    name.resize(10, ' ');
    text += "  " + name + entry.summary + "\n";
  }
  return text;
}

bool TakeOption(std::vector<std::string>& args, const std::string& name, std::string* value, std::string* error) {
  for (std::size_t i = 0; i < args.size();) {
    if (args[i] == "--") break;
    if (args[i] == name) {
      if (i + 1 >= args.size()) {
        *error = name + " needs a value";
        return false;
      }
      *value = args[i + 1];
      args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
    } else if (args[i].rfind(name + "=", 0) == 0) {
      *value = args[i].substr(name.size() + 1);
      args.erase(args.begin() + static_cast<long>(i));
    } else {
      ++i;
    }
  }
  return true;
}

bool TakeFlag(std::vector<std::string>& args, const std::string& name) {
  bool found = false;
  for (std::size_t i = 0; i < args.size();) {
    if (args[i] == "--") break;
    if (args[i] == name) {
      args.erase(args.begin() + static_cast<long>(i));
      found = true;
    } else {
      ++i;
    }
  }
  return found;
}

const char* ToolVersion() { return "1.33"; }

}  // namespace gx5t
