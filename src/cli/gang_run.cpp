// `gx5t gang` on the host: the boards' writes as child processes of this
// program, the summary and the exit status.
#include <cstdio>

#include "cli/gang_command.h"
#include "cli/subcommands.h"
#include "cli/write_board.h"
#include "platform/failure.h"
#include "platform/host_clock.h"
#include "platform/host_output.h"
#include "platform/host_process.h"
#include "platform/host_signal_keys.h"

namespace gx5t {

namespace {

int Usage(const std::string& error) {
  std::fprintf(stderr, "gx5t gang: %s\n\n%s", error.c_str(), GangUsage());
  return exit_status::kUsage;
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
  if (!command.progress_given) command.progress = IsTerminal(stderr) ? ProgressKind::kBar : ProgressKind::kNone;

  HostClock clock;
  HostSignalKeys keys(clock);  // SIGINT and SIGTERM are noted from here on

  HostChildProcesses children(clock);
  GangSeams seams{children, clock, [] { return HostSignalKeys::Received(); }};
  GangReporter reporter(command.progress, stdout, stderr);
  const std::vector<GangBoard> boards = RunGangBoards(command, SelfProgram(), seams, reporter);
  const int status = GangExitStatus(boards);
  if (!command.log.empty()) {
    for (const std::string& line : UnreportedLogLines(command, boards, UtcTimestamp(), HostName())) {
      try {
        AppendLineShared(command.log, line);
      } catch (const Failure& failure) {
        std::fprintf(stderr, "gx5t gang: a log line was not written: %s\n", failure.what());
      }
    }
  }
  reporter.Summary(boards, status);
  return status;
}

}  // namespace gx5t
