/*
 * Runs one child process per device and folds their output into one list of boards.
 * ParseGangCommand turns the arguments into a GangCommand, TakeBoardIds can add ids from a file to
 * it, and BoardWriteCommand derives each child's arguments from it. RunGangBoards starts the
 * children and polls them in one loop: the bytes read pass through TakeOutput, TakeLine and
 * TakeEvent into the child's GangBoard, and events and text go on to the reporter. Finish settles
 * a board's status and message, which GangExitStatus and UnreportedRecords read afterwards. The
 * devices and board_ids of a GangCommand run in parallel, and boards[i] belongs to devices[i].
 */
#include "cli/gang_command.h"

#include <set>

#include <csignal>


#include "cli/json.h"
#include "cli/subcommands.h"
#include "cli/write_board.h"
#include "cli/write_command.h"
#include "platform/child_processes.h"
#include "platform/clock.h"
#include "platform/command_line.h"
#include "platform/failure.h"
#include "runtime/text.h"

namespace gx5t {

// The text repeats rules that live in code: the options of ParseGangCommand and the exit status of
// GangExitStatus, so a change there has to be made here too. It points to a table "below", which
// holds only when the usage of gx5t write is printed after it.
const char* GangUsage() {
  return "usage: gx5t gang [--mode app|all|individual] [--log FILE] [--db FILE] [--station NAME]\n"
         "                 [--operator NAME] [--board-ids FILE] [--progress bar|json|none]\n"
         "                 [--drive X=DIR]... CONFIG.CFG DEVICE[=ID]...\n"
         "\n"
         "Writes the configured image(s) to every DEVICE at once, one board per device,\n"
         "each with its own write (gx5t write, as a process of its own): one board's\n"
         "failure, a pulled adapter or a silent board never holds up another. The\n"
         "configuration's COM port is ignored; the devices are ttys, /dev/serial/by-id\n"
         "names or rfc2217://HOST:PORT ports. SIGINT and SIGTERM end every write as the\n"
         "end key does.\n"
         "\n"
         "  --progress KIND  bar (the default on a terminal): a line per board on stderr,\n"
         "                   redrawn in place; json: each write's JSON Lines on stdout, each\n"
         "                   with its \"device\", then a \"summary\" event; none\n"
         "  --log FILE       every write appends its line to FILE\n"
         "  --db FILE        every write adds its row to the SQLite database FILE\n"
         "  --station NAME, --operator NAME\n"
         "                   go to every write's record\n"
         "  --board-ids FILE the boards' ids, one DEVICE=ID a line\n"
         "\n"
         "At the end a table on stdout: one row per board (device, result, NgCode, seconds,\n"
         "firmware checksum) and the boards to rework. The exit status is 0 when every\n"
         "board completed, otherwise that of the first board on the command line that\n"
         "did not (the table of gx5t write below).\n"
         "\n";
}

// Stops at the first fault and returns it in error, with only the fields read so far filled in, so
// a caller has to look at error first.
GangCommand ParseGangCommand(const std::vector<std::string>& args) {
  GangCommand c;
  const CommandLine line = ParseCommandLine(args, {{"mode", true},
                                                   {"progress", true},
                                                   {"log", true},
                                                   {"db", true},
                                                   {"station", true},
                                                   {"operator", true},
                                                   {"board-ids", true},
                                                   {"drive", true},
                                                   {"help", false, 'h'}});
  if (!line.error.empty()) {
    c.error = line.error;
    return c;
  }
  c.help = line.Has("help");
  c.log = line.Last("log");
  c.db = line.Last("db");
  c.station = line.Last("station");
  c.operator_name = line.Last("operator");
  c.board_ids_file = line.Last("board-ids");
  c.drives = line.All("drive");
  // Further on an empty path means that the option was not given, so an empty --log would quietly
  // write no log if it were let through.
  for (const char* name : {"log", "db", "board-ids"})
    if (line.Has(name) && line.Last(name).empty()) {
      c.error = std::string("--") + name + " needs a file";
      return c;
    }
  const std::string mode = line.Last("mode"), progress = line.Last("progress");
  const std::vector<std::string>& words = line.operands;
  int write_mode = 0;  // each board's write reads the mode again
  c.error = ReadModeOption(mode, &write_mode, &c.mode_name);
  if (!c.error.empty()) return c;
  // The default kind is kNone, so progress_given is what tells an explicit "--progress none" from
  // no option at all.
  if (line.Has("progress")) {
    c.progress_given = true;
    c.error = ReadProgressOption(progress, false, &c.progress);
    if (!c.error.empty()) return c;
  }
  // Help returns after the options are checked but before the operands, so it needs no
  // configuration or device.
  if (c.help) return c;
  if (words.empty()) {
    c.error = "no configuration given";
    return c;
  }
  c.config = words[0];
  if (!EndsInCfg(c.config)) {
    c.error = "not a configuration (NAME.CFG): " + c.config;
    return c;
  }
  // DEVICE=ID: the board id of the board on DEVICE. The id follows the
  // last "=", so a device path may hold one.
  for (auto w = words.begin() + 1; w != words.end(); ++w) {
    // "/dev/x=1=B7" gives the device "/dev/x=1" and the id "B7". A path that holds "=" and has no
    // id needs a closing "=", since "/dev/x=1" alone is split into "/dev/x" and "1".
    const auto eq = w->rfind('=');
    c.devices.push_back(eq == std::string::npos ? *w : w->substr(0, eq));
    c.board_ids.push_back(eq == std::string::npos ? "" : w->substr(eq + 1));
    if (c.devices.back().empty()) {
      c.error = "no device before the board id in " + *w;
      return c;
    }
  }
  if (c.devices.empty()) {
    c.error = "no device given";
    return c;
  }
  // Without a `same` function only equal text is found here; two names of one tty pass this check.
  if (std::string twice = RepeatedDevice(c.devices, {}); !twice.empty())
    c.error = "the device " + twice + " is given twice: one board per device";
  return c;
}

// The ids go into c as the lines are read, so after an error those of earlier lines are already
// set. A device that is not on the command line is passed over without an error.
std::string TakeBoardIds(const std::string& text, GangCommand& c) {
  std::set<std::string> named;
  std::size_t start = 0;
  // Blank and comment lines are counted too, so that a message gives the line number an editor
  // shows. A last line without a newline is still read, as end falls back to the size of the text.
  for (int number = 1; start < text.size(); ++number) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = TrimSpaces(text.substr(start, end - start));
    start = end + 1;
    // CRLF line ends can leave a '\r' here, which would otherwise become part of the id; the
    // second trim takes the spaces that stood before it.
    if (!line.empty() && line.back() == '\r') line = TrimSpaces(line.substr(0, line.size() - 1));
    if (line.empty() || line[0] == '#') continue;
    const auto eq = line.rfind('=');
    if (eq == std::string::npos || eq == 0)
      return "line " + std::to_string(number) + " is not DEVICE=ID: " + line;
    const std::string device = TrimSpaces(line.substr(0, eq)), id = TrimSpaces(line.substr(eq + 1));
    // This comes before the look at the command line, so a device repeated in the file is an error
    // even when this gang does not use it or both ids are equal.
    if (!named.insert(device).second) return "line " + std::to_string(number) + " names " + device + " again";
    for (std::size_t i = 0; i < c.devices.size(); ++i) {
      if (c.devices[i] != device) continue;
      // The same id in both places is no conflict, but "DEVICE=" in the file against an id on the
      // command line is, as the empty id differs.
      if (!c.board_ids[i].empty() && c.board_ids[i] != id)
        return device + " has the board id " + c.board_ids[i] + " on the command line and " + id + " in the file";
      c.board_ids[i] = id;
    }
  }
  return "";
}

// Compares each device with those before it, so the later name of a pair is returned. An empty
// `same` is allowed and leaves only the comparison of text.
std::string RepeatedDevice(const std::vector<std::string>& devices,
                           const std::function<bool(const std::string&, const std::string&)>& same) {
  for (std::size_t i = 0; i < devices.size(); ++i)
    for (std::size_t j = 0; j < i; ++j)
      if (devices[i] == devices[j] || (same && same(devices[i], devices[j]))) return devices[i];
  return "";
}

// Boards differ only in their ports and their board id, which is found by the device's text.
// ParseGangCommand refuses repeated devices, so at most one --board-id is added.
std::vector<std::string> BoardWriteCommand(const GangCommand& c, const std::string& program,
                                           const std::string& device) {
  std::vector<std::string> argv = {program, "write", "--progress", "json", "--mode", c.mode_name};
  // Each page event wakes the gang: unless the events go on to a reader
  // of the gang's own JSON Lines, the pages come as often as the
  // progress lines are drawn. The counts stay true: the last page, and
  // the page before any other event, always come.
  if (c.progress != ProgressKind::kJson) {
    char interval[32];
    std::snprintf(interval, sizeof interval, "%g", GangReporter::kDrawInterval);
    argv.insert(argv.end(), {"--progress-interval", interval});
  }
  if (!c.log.empty()) argv.insert(argv.end(), {"--log", c.log});
  if (!c.db.empty()) argv.insert(argv.end(), {"--db", c.db});
  if (!c.station.empty()) argv.insert(argv.end(), {"--station", c.station});
  if (!c.operator_name.empty()) argv.insert(argv.end(), {"--operator", c.operator_name});
  for (std::size_t i = 0; i < c.devices.size(); ++i)
    if (c.devices[i] == device && !c.board_ids[i].empty()) argv.insert(argv.end(), {"--board-id", c.board_ids[i]});
  for (const std::string& sha : c.image_sha256) argv.insert(argv.end(), {"--image-sha256", sha});
  // Machine type "N" always opens COM1, type "I" the configured port: the
  // device serves all four, so the configuration's choice does not matter.
  for (int n = 1; n <= 4; ++n) argv.insert(argv.end(), {"--port", std::to_string(n) + "=" + device});
  for (const std::string& d : c.drives) argv.insert(argv.end(), {"--drive", d});
  // The "--" ends the options, so a configuration whose name begins with "-" is still taken as an
  // operand.
  argv.insert(argv.end(), {"--", c.config});
  return argv;
}

namespace {

constexpr std::size_t kLongestLine = 64 * 1024;
constexpr double kReadInterval = 0.02;  // seconds between two reads of the writes' output

// Keeps what the progress lines and the summary need. A missing page count leaves the old value,
// and other kinds of event change nothing here, though TakeLine still passes them on.
void TakeEvent(GangBoard& b, const JsonLine& e) {
  const std::string kind = e.Text("event").value_or("");
  if (kind == "start") {
    b.started = true;
    if (auto pages = e.Number("pages")) b.total = static_cast<int>(*pages);
  } else if (kind == "page") {
    if (auto done = e.Number("done")) b.done = static_cast<int>(*done);
    if (auto total = e.Number("total")) b.total = static_cast<int>(*total);
  } else if (kind == "result") {
    b.has_result = true;
    // A missing ng_code reads as 0, but that does not make the board a completed one: the exit
    // status decides that in Finish.
    b.ng_code = static_cast<int>(e.Number("ng_code").value_or(0));
    b.seconds = e.Number("seconds").value_or(0);
    b.firmware_checksum = e.Text("firmware_checksum").value_or("");
    b.message = e.Text("message").value_or("");
    if (auto pages = e.Number("pages")) b.done = static_cast<int>(*pages);
  }
}

// The board is updated before the reporter sees the event, which is moved away only after
// TakeEvent has read it. The last line that is not JSON is kept in last_text, where Finish looks
// for the cause when no result came.
void TakeLine(GangBoard& b, std::string line, GangReporter& reporter) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (auto event = JsonLine::Read(line)) {
    TakeEvent(b, *event);
    reporter.Event(b, std::move(*event));
  } else if (!TrimSpaces(line).empty()) {
    b.last_text = TrimSpaces(line);
    reporter.Text(b, line);
  }
}

// A read may end in the middle of a line: the start waits in partial until a later read brings the
// newline. Whole lines are handed on first and then cut from partial in one step.
void TakeOutput(GangBoard& b, const std::string& text, GangReporter& reporter) {
  b.partial += text;
  std::size_t start = 0;
  for (std::size_t end; (end = b.partial.find('\n', start)) != std::string::npos; start = end + 1)
    TakeLine(b, b.partial.substr(start, end - start), reporter);
  b.partial.erase(0, start);
  // Only the unfinished tail is left at this point, so this bounds the memory a child can take up
  // without sending a newline. What follows of that line comes later as a line of its own.
  if (b.partial.size() > kLongestLine) {  // no line end in sight: taken as it is
    TakeLine(b, b.partial, reporter);
    b.partial.clear();
  }
}

// Has to follow the last read of the child. The unfinished tail is taken first, because it may be
// the result event itself and has_result decides the rest.
void Finish(GangBoard& b, int exit_status, GangReporter& reporter) {
  if (!b.partial.empty()) {
    TakeLine(b, b.partial, reporter);
    b.partial.clear();
  }
  b.ended = true;
  b.status = exit_status;
  // The parameter does not get in the way of exit_status::kInternal: before "::" only namespaces,
  // types and templates are looked up.
  if (exit_status == 0 && !b.has_result) {
    // Never a completed board without the write saying so.
    b.status = exit_status::kInternal;
    b.message = "the write ended without a result";
  } else if (!b.has_result) {
    b.message = !b.last_text.empty() ? b.last_text : "the write ended: " + GangResultText(exit_status);
  }
}

}  // namespace

// Each turn passes on a signal, waits, reads the running children and draws. A signal does not end
// the loop: it goes on until every child has ended, so that their last events are still taken.
std::vector<GangBoard> RunGangBoards(const GangCommand& command, const std::string& program, GangSeams& seams, GangReporter& reporter) {
  std::vector<GangBoard> boards(command.devices.size());
  for (std::size_t i = 0; i < boards.size(); ++i) {
    GangBoard& b = boards[i];
    b.number = static_cast<int>(i) + 1;
    b.device = command.devices[i];
    // A write that cannot be started ends only its own board. The loop below skips ended boards,
    // so the child that was never set is not used.
    try {
      b.child = seams.children.Start(BoardWriteCommand(command, program, b.device));
    } catch (const Failure& failure) {
      b.ended = true;
      b.status = exit_status::kInternal;
      b.message = std::string("the write could not be started: ") + failure.what();
    }
  }
  reporter.Draw(boards, seams.clock.Now(), true);
  // signal_received keeps returning the signal once one came, so without this flag every turn
  // would send it again. A second signal is not passed on either.
  bool passed_on = false;
  double last_read = -1;
  for (;;) {
    bool running = false;
    for (const GangBoard& b : boards) running = running || !b.ended;
    if (!running) break;
    if (const int signal = seams.signal_received(); signal != 0 && !passed_on) {
      passed_on = true;
      // A write stopped by job control (SIGTTOU, SIGSTOP) would hold the
      // signal until someone continues it: SIGCONT lets it end now.
      for (const GangBoard& b : boards)
        if (!b.ended) {
          seams.children.Signal(b.child, signal);
          seams.children.Signal(b.child, SIGCONT);
        }
    }
    // The writes never wait for the gang (a pipe holds far more than a
    // read interval's events), so their output is taken in batches.
    if (last_read >= 0) seams.clock.SleepUntil(last_read + kReadInterval);
    // The sleep above keeps reads at least 0.02 s apart however much the children write; the 0.1 s
    // limit here brings the loop round to signals and redraws while they are silent.
    seams.children.Wait(seams.clock.Now() + 0.1);
    last_read = seams.clock.Now();
    for (GangBoard& b : boards) {
      if (b.ended) continue;
      TakeOutput(b, seams.children.Read(b.child), reporter);
      if (auto status = seams.children.Ended(b.child)) {
        // The child may have written between the read above and its end. Without this second read
        // the result could be lost, and Finish would turn a status of 0 into kInternal.
        TakeOutput(b, seams.children.Read(b.child), reporter);
        Finish(b, *status, reporter);
      }
    }
    reporter.Draw(boards, seams.clock.Now(), false);
  }
  // Drawn regardless of the interval, since the last regular draw may have been skipped and would
  // leave old states on the screen.
  reporter.Draw(boards, seams.clock.Now(), true);
  return boards;
}

// The first failure counts, not the gravest: 0, 3, 1 gives 3.
int GangExitStatus(const std::vector<GangBoard>& boards) {
  for (const GangBoard& b : boards)
    if (b.status != 0) return b.status;
  return 0;
}

// Uses the status and message settled by RunGangBoards, so it has to run after it. The pages are
// those the events told of.
std::vector<ProductionRecord> UnreportedRecords(const GangCommand& command, const std::vector<GangBoard>& boards,
                                                const ProductionRecord& base) {
  std::vector<ProductionRecord> records;
  for (const GangBoard& b : boards) {
    if (b.has_result) continue;
    ProductionRecord r = base;
    // Board numbers count from 1, so board 1 takes board_ids[0].
    r.board_id = command.board_ids[static_cast<std::size_t>(b.number - 1)];
    r.config = command.config;
    r.mode = command.mode_name;
    r.device = b.device;
    r.pages_written = b.done;
    r.status = b.status;
    r.message = b.message;
    records.push_back(std::move(r));
  }
  return records;
}

}  // namespace gx5t
