/*
 * Finds the table entry for a subcommand's name and builds the usage lines from the same table, so
 * one new row is both run and listed. FindSubcommand compares whole names, case included.
 * MistypedSubcommand judges only the form of a word and does not look in the table, so a caller
 * asks FindSubcommand first.
 */
#include "cli/subcommands.h"

#include <cctype>

#include "cli/ports_command.h"
#include "cli/write_command.h"
#include "cli/records_command.h"

namespace gx5t {

namespace {

// `ports` (the listing of the machine's serial devices) is one more entry here.
const Subcommand kSubcommands[] = {
    {"write", RunWrite, "write one board from a configuration and exit with a status"},
    {"check", RunCheck, "do all a write does before it touches the board's lines, print the plan"},
    {"gang", RunGang, "write the same configuration to several boards at once, one per device"},
    {"convert", RunConvert, "convert Intel HEX, S-records or a C byte table into SFL"},
    {"info", RunInfo, "show the pages of an SFL image"},
    {"export", RunExport, "write the pages of an SFL image as Intel HEX or raw binary"},
    {"records", RunRecords, "list the boards written with --db, or the yield per day, station and image"},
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
    // Pads to a column of ten, "write" by five blanks; a longer name would be cut.
    name.resize(10, ' ');
    text += "  " + name + entry.summary + "\n";
  }
  return text;
}

bool MistypedSubcommand(const std::string& word) {
  if (word.empty() || word[0] == '-' || EndsInCfg(word)) return false;
  // A dot or a slash ends it here: "wirte" counts as mistyped, "dir/wirte" does not.
  for (char c : word)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') return false;
  return true;
}

}  // namespace gx5t
