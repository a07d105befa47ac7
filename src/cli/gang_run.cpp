// `gx5t gang` on the host: the boards' writes as child processes of this
// program, the summary and the exit status.
#include <cstdio>
#include <optional>

#include "cli/gang_command.h"
#include "cli/record_sink.h"
#include "cli/write_command.h"
#include "config/config_file.h"
#include "config/config_table.h"
#include "runtime/sha256.h"
#include "cli/subcommands.h"
#include "cli/write_board.h"
#include "platform/failure.h"
#include "platform/host_clock.h"
#include "platform/host_files.h"
#include "platform/host_output.h"
#include "platform/host_process.h"
#include "platform/host_signal_keys.h"
#include "platform/line_display.h"
#include "program/host_options.h"
#include "program/host_seams.h"
#include "program/app.h"
#include "runtime/version.h"

namespace gx5t {

namespace {

int Usage(const std::string& error) {
  std::fprintf(stderr, "gx5t gang: %s\n\n%s", error.c_str(), GangUsage());
  return exit_status::kUsage;
}

// The SHA-256 of each image the writes will send, read as a write finds
// its configuration and images (the same drives and names); nothing when
// any of them cannot be read, which each write then reports as its own
// failure.
std::vector<std::string> ImageDigests(const GangCommand& command, HostClock& clock, HostSignalKeys& keys) {
  std::vector<std::string> args;
  for (const std::string& d : command.drives) args.insert(args.end(), {"--drive", d});
  args.push_back(command.config);
  HostOptions options;
  if (!ReadHostOptions(ParseCommandLine(args, HostOptionSpecs()), options)) return {};
  SetConfigName(command.config, options);
  if (!options.error.empty()) return {};
  try {
    HostSeams host(options, "");
    LineDisplay display([](std::string_view, bool) {});
    App app(Platform{clock, keys, display, host.files, host.host_ports}, options.tail);
    int mode = 3;
    std::string mode_name;
    ReadModeOption(command.mode_name, &mode, &mode_name);
    std::vector<std::string> digests;
    for (const std::string& name : ReadImageNames(app, mode)) digests.push_back(Sha256Hex(host.files.Hold(name)));
    return digests;
  } catch (...) {
    return {};
  }
}

}  // namespace

int RunGang(const std::vector<std::string>& args) {
  GangCommand command = ParseGangCommand(args);
  if (!command.error.empty()) return Usage(command.error);
  if (command.help) {
    std::fputs(GangUsage(), stdout);
    std::fputs(ExitStatusTable(), stdout);
    return 0;
  }
  // Two names of one tty (a /dev/serial/by-id link and its node) would
  // be two writes fighting over one board.
  if (std::string twice = RepeatedDevice(command.devices, SameHostFile); !twice.empty())
    return Usage("the device " + twice + " is given twice: one board per device");
  if (!command.progress_given) command.progress = IsTerminal(stderr) ? ProgressKind::kBar : ProgressKind::kNone;

  if (!command.board_ids_file.empty()) {
    const std::optional<std::string> text = ReadWholeFile(command.board_ids_file);
    if (!text) return Usage("--board-ids " + command.board_ids_file + ": cannot be read");
    if (const std::string error = TakeBoardIds(*text, command); !error.empty())
      return Usage("--board-ids " + command.board_ids_file + ": " + error);
  }
  const std::string start_time = UtcTimestamp();
  // The log and the database are proved before any board is touched; the
  // gang keeps its own records in them for writes that end without one.
  std::optional<RecordSink> sink;
  try {
    sink.emplace(command.log, command.db, std::vector<std::string>{});
  } catch (const std::exception& e) {
    std::fprintf(stderr, "gx5t gang: %s (exit status %d)\n", e.what(), exit_status::kConfiguration);
    return exit_status::kConfiguration;
  }

  HostClock clock;
  HostSignalKeys keys(clock);  // the end signals are noted from here on
  // Read once here, so that every board gets the same image.
  command.image_sha256 = ImageDigests(command, clock, keys);

  HostChildProcesses children(clock);
  GangSeams seams{children, clock, [] { return HostSignalKeys::Received(); }};
  GangReporter reporter(command.progress, stdout, stderr);
  const std::vector<GangBoard> boards = RunGangBoards(command, SelfProgram(), seams, reporter);
  const int status = GangExitStatus(boards);
  if (!sink->empty()) {
    ProductionRecord base;
    base.build = BuildName();
    base.station = command.station.empty() ? HostName() : command.station;
    base.operator_name = command.operator_name.empty() ? LoginName() : command.operator_name;
    base.start_time = start_time;
    base.end_time = UtcTimestamp();
    for (const ProductionRecord& record : UnreportedRecords(command, boards, base))
      if (const std::string refused = sink->Add(record); !refused.empty())
        std::fprintf(stderr, "gx5t gang: a record was not kept: %s\n", refused.c_str());
  }
  reporter.Summary(boards, status);
  return status;
}

}  // namespace gx5t
