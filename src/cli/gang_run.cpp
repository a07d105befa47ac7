// `gx5t gang` on the host: the calibration once, the boards' writes as
// child processes of this program, the summary and the exit status.
#include <cstdio>

#include "cli/gang_command.h"
#include "cli/subcommands.h"
#include "cli/write_board.h"
#include "platform/failure.h"
#include "platform/host_clock.h"
#include "platform/host_files.h"
#include "platform/host_output.h"
#include "platform/host_process.h"
#include "platform/host_serial.h"
#include "platform/host_signal_keys.h"
#include "platform/line_display.h"
#include "runtime/app.h"
#include "runtime/timing.h"

namespace gx5t {

namespace {

int Usage(const std::string& error) {
  std::fprintf(stderr, "gx5t gang: %s\n\n%s", error.c_str(), GangUsage());
  return exit_status::kUsage;
}

// The busy-wait measured as start-up measures it, with the keyboard of a
// run from a script; the App serves nothing else. SIGINT or SIGTERM ends
// the measurement as the end key would (0 then).
double CalibrateOnce(HostClock& clock, HostSignalKeys& keys) {
  HostFileSystem files;
  HostSerialPorts ports(clock);
  LineDisplay display([](std::string_view, bool) {});
  App app(Platform{clock, keys, display, files, ports}, "");
  app.EndKey = keys::kEsc;
  app.events.BindEndKey(app.EndKey);
  keys.FollowEndKey(&app.EndKey);
  double loops_per_ms = 0;
  try {
    CalibrateDelay(app);
    loops_per_ms = app.LoopsPerMs;
  } catch (const EndProgram&) {
  }
  keys.FollowEndKey(nullptr);
  return loops_per_ms;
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
  double loops_per_ms = command.loops_per_ms;
  if (loops_per_ms <= 0) loops_per_ms = CalibrateOnce(clock, keys);
  if (const int signal = HostSignalKeys::Received()) return 128 + signal;  // no write has begun

  HostChildProcesses children(clock);
  GangSeams seams{children, clock, [] { return HostSignalKeys::Received(); }};
  GangReporter reporter(command.progress, stdout, stderr);
  const std::vector<GangBoard> boards = RunGangBoards(command, SelfProgram(), loops_per_ms, seams, reporter);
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
