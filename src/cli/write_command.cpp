/*
 * Runs one board write, or its rehearsal, from command-line words to an exit status. Both commands
 * parse into a WriteCommand, open the record sink, build the host side and the App, and hand a
 * BoardRun as observer to WriteBoard or CheckBoard. BoardRun gathers host paths, digests and port
 * facts while the run goes on; afterwards RunWrite turns them into a record and RunCheck into a
 * printed plan. The status is settled in steps, since a refused record can still change it, so the
 * result is reported last.
 */
#include "cli/write_command.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

#include "cli/json.h"
#include "cli/ports_command.h"
#include "cli/record_sink.h"
#include "cli/subcommands.h"
#include "platform/command_line.h"
#include "platform/host_clock.h"
#include "platform/host_device_scan.h"
#include "platform/host_files.h"
#include "platform/host_output.h"
#include "platform/host_serial_ports.h"
#include "platform/host_signal_keys.h"
#include "platform/line_display.h"
#include "platform/serial_port_factory.h"
#include "platform/serial_trace.h"
#include "program/app.h"
#include "runtime/sha256.h"
#include "program/host_options.h"
#include "program/host_seams.h"
#include "runtime/text.h"
#include "runtime/version.h"

namespace gx5t {

// The exit statuses are not part of this text: --help prints ExitStatusTable() after it, a usage
// error prints this alone.
const char* WriteUsage() {
  return "usage: gx5t write [--mode app|all|individual] [--port N=DEVICE]... [--drive X=DIR]...\n"
         "                  [--progress bar|lines|json|none] [--progress-interval SECONDS]\n"
         "                  [--log FILE] [--db FILE] [--station NAME] [--operator NAME]\n"
         "                  [--board-id ID] [--trace FILE] [--quiet] CONFIG.CFG\n"
         "\n"
         "Writes one board as F1 (app, the default), F2 (all) or F3 (individual) does, without\n"
         "a terminal, and exits with a status that says what happened. The lines the menu\n"
         "program shows go to stdout, the error trap's reports to stderr; a failure that\n"
         "the menu program would answer with a question ends the run. SIGINT and SIGTERM\n"
         "end it as the end key does (files closed, both lines low).\n"
         "\n"
         "  --mode MODE      app: the firmware application (F1); all: firmware, then the\n"
         "                   individual data (F2); individual: the individual data (F3)\n"
         "  --port N=DEVICE  serve COMN from the tty DEVICE (default /dev/ttyS0-3)\n"
         "  --drive X=DIR    serve drive X: from the host directory DIR\n"
         "  --progress KIND  bar (the default on a terminal): one line on stderr; lines: a\n"
         "                   line per page on stdout; json: JSON Lines on stdout (start,\n"
         "                   page, line, result); none (the default otherwise)\n"
         "  --progress-interval SECONDS\n"
         "                   a page reported at most once in SECONDS (default: 0.1 for\n"
         "                   the bar, every page otherwise); the first and the last page\n"
         "                   always, and the page done before any other report\n"
         "  --log FILE       append one JSON line per board written, whatever the result\n"
         "  --db FILE        add the same record as a row of an SQLite database (gx5t records)\n"
         "  --station NAME   where the board was written (default: the host name)\n"
         "  --operator NAME  by whom (default: the login name)\n"
         "  --board-id ID    which board (its serial number), for the record\n"
         "  --trace FILE     record every byte on the serial port and every DTR/RTS change\n"
         "  --quiet          leave out the work-area lines\n"
         "\n";
}

// Returns the error text, "" when the word is accepted; on an error neither output is touched. An
// empty word selects app, which makes F1 the default.
std::string ReadModeOption(const std::string& word, int* mode, std::string* name) {
  if (word.empty() || word == "app") {
    *mode = kWriteFirmware, *name = "app";
  } else if (word == "all") {
    *mode = kWriteAll, *name = "all";
  } else if (word == "individual") {
    *mode = kWriteIndividualData, *name = "individual";
  } else {
    return "--mode " + word + ": app, all or individual";
  }
  return "";
}

// Where `lines_offered` is false, "lines" falls through to the error like an unknown word, and the
// message leaves it out of the choices. `kind` is written only for an accepted word.
std::string ReadProgressOption(const std::string& word, bool lines_offered, ProgressKind* kind) {
  if (word == "bar") *kind = ProgressKind::kBar;
  else if (word == "lines" && lines_offered) *kind = ProgressKind::kLines;
  else if (word == "json") *kind = ProgressKind::kJson;
  else if (word == "none") *kind = ProgressKind::kNone;
  else return "--progress " + word + (lines_offered ? ": bar, lines, json or none" : ": bar, json or none");
  return "";
}

std::string ReadProgressIntervalOption(const std::string& word, double* seconds) {
  char* end = nullptr;
  const double value = std::strtod(word.c_str(), &end);
  // strtod also takes "inf", "nan" and hexadecimal: a plain decimal only.
  const bool plain = !word.empty() && word.find_first_not_of("0123456789.") == std::string::npos;
  // The character test already keeps out signs and exponents, so "-1" and "1e3" are refused. The
  // end test catches what still passes it: "1.2.3" stops at the second dot, and "." converts
  // nothing. A row of digits too long for a double becomes infinite and fails the last test.
  if (!plain || *end != '\0' || !std::isfinite(value))
    return "--progress-interval " + word + ": a number of seconds, 0 or more";
  *seconds = value;
  return "";
}

// An interval given as 0 is kept as 0, because the test is whether the option was given and not
// its value. The default depends on the progress kind, so command.progress must be settled before
// this is called.
double PageInterval(const WriteCommand& command) {
  return command.progress_interval ? *command.progress_interval : DefaultPageInterval(command.progress);
}

// Only the last three letters count, in either case, and no dot is asked for: "board.cfg" and
// "MYCFG" both pass, "cf" is too short.
bool EndsInCfg(const std::string& name) {
  const std::string upper = UpperAZ(name);
  return upper.size() >= 3 && upper.compare(upper.size() - 3, 3, "CFG") == 0;
}

// Parses for both commands; `check` only changes which options are known. The first error found is
// left in `error` and parsing stops there, so the other fields may be half filled: callers must
// look at `error` before using anything else, `help` included.
WriteCommand ParseWriteCommand(const std::vector<std::string>& args, bool check) {
  WriteCommand c;
  std::vector<OptionSpec> specs = HostOptionSpecs();
  if (check)
    specs.insert(specs.end(), {{"mode", true}, {"log", true}, {"db", true}, {"json", false}, {"help", false, 'h'}});
  else
    specs.insert(specs.end(), {{"mode", true}, {"progress", true}, {"progress-interval", true}, {"log", true}, {"db", true}, {"station", true},
                               {"operator", true}, {"board-id", true}, {"trace", true},
                               {"image-sha256", true}, {"quiet", false}, {"help", false, 'h'}});
  const CommandLine line = ParseCommandLine(args, specs);
  if (!line.error.empty()) {
    c.error = line.error;
    return c;
  }
  c.help = line.Has("help");
  c.quiet = line.Has("quiet");
  c.json = line.Has("json");
  c.log = line.Last("log");
  c.db = line.Last("db");
  c.station = line.Last("station");
  c.operator_name = line.Last("operator");
  c.board_id = line.Last("board-id");
  c.image_sha256 = line.All("image-sha256");
  c.trace = line.Last("trace");
  // An empty file name later means that no log or database is wanted. Without this test `--log
  // ""`, as from an unset script variable, would quietly run without a record.
  for (const auto& [name, value] : {std::pair<const char*, const std::string&>{"log", c.log}, {"db", c.db}})
    if (line.Has(name) && value.empty()) {
      c.error = std::string("--") + name + " needs a file";
      return c;
    }
  if (std::string e = ReadModeOption(line.Last("mode"), &c.mode, &c.mode_name); !e.empty()) {
    c.error = e;
    return c;
  }
  if (line.Has("progress")) {
    // Remembered because the default depends on whether stderr is a terminal, which RunWrite finds
    // out, not the parser.
    c.progress_given = true;
    if (std::string e = ReadProgressOption(line.Last("progress"), true, &c.progress); !e.empty()) {
      c.error = e;
      return c;
    }
  }
  if (line.Has("progress-interval")) {
    double seconds = 0;
    if (std::string e = ReadProgressIntervalOption(line.Last("progress-interval"), &seconds); !e.empty()) {
      c.error = e;
      return c;
    }
    // Set only when the option was given; left empty it makes PageInterval take the default of the
    // progress kind.
    c.progress_interval = seconds;
  }
  if (!ReadHostOptions(line, c.host)) {
    c.error = c.host.error;
    return c;
  }
  // Help needs no configuration, so it returns before the operands are looked at. A bad option
  // before this point still wins over --help.
  if (c.help) return c;
  if (line.operands.size() > 1) {
    c.error = "one configuration, not " + std::to_string(line.operands.size()) + " words (quote a name with blanks)";
    return c;
  }
  const std::string config = line.operands.empty() ? "" : line.operands[0];
  // An empty name is shorter than three letters and fails here as well, so this one test covers
  // both a missing and a wrong operand; the message tells them apart.
  if (!EndsInCfg(config)) {
    c.error = config.empty() ? "no configuration given" : "not a configuration (NAME.CFG): " + config;
    return c;
  }
  SetConfigName(config, c.host);
  // The host options carry their own error text. Copying it unconditionally is right, since no
  // earlier error can be standing here and "" means none.
  c.error = c.host.error;
  return c;
}

const char* CheckUsage() {
  return "usage: gx5t check [--mode app|all|individual] [--port N=DEVICE]... [--drive X=DIR]...\n"
         "                  [--log FILE] [--db FILE] [--json] CONFIG.CFG\n"
         "\n"
         "Does everything gx5t write does before the first line change, then stops: reads\n"
         "the configuration, reads every image as the writer will (pages, checksum,\n"
         "SHA-256), opens and claims the port as the write does (there, permitted, not\n"
         "busy, not the system console, not this terminal; its lines dropped at once) and\n"
         "opens the log and the database. Prints the plan on stdout (--json: one JSON\n"
         "object) and exits with the status the write would have for what it found, 0\n"
         "when the write can start. No byte is sent and DTR and RTS stay low.\n"
         "\n"
         "  --mode MODE      app (F1, the default), all (F2) or individual (F3)\n"
         "  --port N=DEVICE  serve COMN from the tty DEVICE (default /dev/ttyS0-3)\n"
         "  --drive X=DIR    serve drive X: from the host directory DIR\n"
         "  --log FILE, --db FILE  the record's log and database, opened as the write opens them\n"
         "  --json           the plan as one JSON object\n"
         "\n";
}

// Completes the entries made in Prepare with what the run found out. The lists are matched by
// position, which holds because both come from ImageNames in the same order. When the run ended
// before a plan was made, the plan holds no images, the loop does not run and the entries come
// back as they were.
std::vector<RecordImage> RecordedImages(std::vector<RecordImage> images, const WriteOutcome& outcome) {
  for (std::size_t i = 0; i < images.size() && i < outcome.plan.images.size(); ++i) {
    images[i].pages = outcome.plan.images[i].pages;
    // Pages of -1 mark an image that could not be read beforehand. Its sum would be a meaningless
    // 0, so no checksum is set.
    if (outcome.plan.images[i].pages >= 0) images[i].image_checksum = HexDigits(outcome.plan.images[i].image_sum, 4);
    // Taken from the outcome and not from the plan, because the outcome holds the digest of the
    // write's own reading where the write reached the image.
    if (i < outcome.image_sha256.size()) images[i].sha256 = outcome.image_sha256[i];
  }
  return images;
}

namespace {

// Returns the status so that a caller can end with `return Usage(...)`.
int Usage(const std::string& error) {
  std::fprintf(stderr, "gx5t write: %s\n\n%s", error.c_str(), WriteUsage());
  return exit_status::kUsage;
}

}  // namespace

namespace {

// The write's reading of the configuration and the images, and the facts
// of its port, for the record.
class BoardRun : public WriteReporter {
 public:
  // Keeps references only: the command, the App, the files, the ports and the sink must outlive
  // this object. The page interval is worked out here once, so command.progress may not change
  // afterwards.
  BoardRun(const WriteCommand& command, const App& app, HostFileSystem& files, HostSerialPorts& ports,
           RecordSink& sink)
      : WriteReporter(command.progress, command.quiet, stdout, stderr, {}, PageInterval(command)),
        command_(command),
        app_(app),
        files_(files),
        ports_(ports),
        sink_(sink) {}

  // Runs after start-up and before the plan opens the images, which is why the files are held
  // here: the plan and the write sequence come later.
  void Prepare(const std::vector<std::string>& image_names) override {
    std::vector<std::string> inputs;
    try {
      // The path is asked for before the digest, so a configuration that cannot be held is still
      // named in the record, with an empty digest.
      config = files_.HostPath(app_.start.ConfigFileName);
      config_sha256 = Sha256Hex(files_.Hold(app_.start.ConfigFileName));
      inputs.push_back(config);
    } catch (const Failure&) {
      // Start-up read it; a digest is all that is missing.
    }
    images.clear();
    for (const std::string& name : image_names) {
      RecordImage image;
      image.path = name;
      try {
        image.path = files_.HostPath(name);
        // Read once: what is counted, sent and hashed is this one reading.
        files_.Hold(name);
        inputs.push_back(image.path);
      } catch (const Failure&) {
        // The write sequence meets the same failure and reports it.
      }
      // Added even when the file could not be held, with its unmapped name if HostPath failed.
      // Leaving it out would shift the later entries against the plan and give an image the page
      // count and digest of its neighbour.
      images.push_back(image);
    }
    try {
      // The sink was opened with an empty list of inputs, because the configuration that names
      // them had not been read then. This is the first moment at which they are known.
      sink_.CheckAgainst(inputs);
    } catch (const Failure& failure) {
      // PrepareWrite catches the Failure and keeps it like one of an image, so this flag is what
      // tells the callers that the sink was refused. It has to be set before the throw.
      record_refused = true;
      throw Failure(failure.code, failure.what());
    }
  }

  // Before anything is sent, the images as the writer reads them must be
  // the ones the gang read.
  void Started(const WritePlan& plan) override {
    // Without --image-sha256 the list is empty and nothing is compared. Digests are matched to
    // images by position. An image that could not be read has the digest "", which differs from a
    // real one, so it is refused too and reported as "unknown".
    for (std::size_t i = 0; i < command_.image_sha256.size() && i < plan.images.size(); ++i) {
      const std::string& sha = plan.images[i].sha256;
      if (sha != command_.image_sha256[i])
        throw Failure(kBadInputData, (i < images.size() ? images[i].path : plan.images[i].name) +
                                         " is not the image of the gang: its SHA-256 is " +
                                         (sha.empty() ? "unknown" : sha) + ", the gang read " + command_.image_sha256[i]);
    }
    WriteFacts facts;
    // Port 0 means that the configuration names no port; the facts then stay empty.
    if (plan.port >= 1 && plan.port <= 4) {
      facts.device = ports_.DevicePath(plan.port);
      facts.stable_device = StableDevice(facts.device);
    }
    this->facts = facts;
    // The reporter gets the facts before its own Started, so that they are there when it reports
    // the start.
    SetFacts(facts);
    WriteReporter::Started(plan);
  }

  // The stable name by the rule of gx5t ports. A device the scan would
  // not list has none, and the ttys are all the rule looks at: scanning
  // every process as well would cost each board of a gang some
  // milliseconds more before its first page.
  static std::string StableDevice(const std::string& device) {
    // Returns "" for no stable name. The cheap tests come first, and the scan runs only for a
    // device node that the listing would show. Links are resolved before that test, so a device
    // given by a link is judged by the tty it leads to.
    if (!KindOfPort(device).device_node) return "";
    const std::string real_path = RealPath(device);
    if (!IsListedSerialDevice("/", real_path)) return "";
    return StableNameOf(DescribePorts(ScanSerialTtys("/")), device, real_path);
  }

  // The public fields are read by the callers after the run. They are still empty when the run
  // ended before Prepare or Started was reached.
  std::string config, config_sha256;  // the host path and digest of the configuration
  bool record_refused = false;         // the log or the database is one of the inputs
  std::vector<RecordImage> images;
  WriteFacts facts;

 private:
  const WriteCommand& command_;
  const App& app_;
  HostFileSystem& files_;
  HostSerialPorts& ports_;
  RecordSink& sink_;
};

}  // namespace

// Ends early, without a record, on a usage error, on --help and on a log or database that cannot
// be opened. From the call of WriteBoard on, a failed write is recorded like a completed one.
int RunWrite(const std::vector<std::string>& raw_args) {
  WriteCommand command = ParseWriteCommand(raw_args);
  if (!command.error.empty()) return Usage(command.error);
  if (command.help) {
    std::fputs(WriteUsage(), stdout);
    std::fputs(ExitStatusTable(), stdout);
    return 0;
  }
  const HostOptions& options = command.host;
  // Must come before the first reporter is built, as both the reporter and its page interval
  // depend on it.
  if (!command.progress_given) command.progress = IsTerminal(stderr) ? ProgressKind::kBar : ProgressKind::kNone;
  // Taken before start-up, so the span from start to end time in the record is longer than its
  // `seconds`, which WriteBoard counts from the beginning of the write sequence.
  const std::string start_time = UtcTimestamp();

  // Where the record goes comes first: a log or a database that cannot
  // take it ends the run before anything touches the port.
  std::optional<RecordSink> sink;
  try {
    sink.emplace(command.log, command.db, std::vector<std::string>{});
  } catch (const std::exception& e) {
    // There is no App yet, so a bare outcome goes through a reporter made for this one call. A
    // script that reads the progress output gets its result in this case as well.
    WriteOutcome refused;
    refused.mode = command.mode;
    refused.message = e.what();
    WriteReporter(command.progress, command.quiet, stdout, stderr, {}, PageInterval(command))
        .Finished(refused, exit_status::kConfiguration);
    return exit_status::kConfiguration;
  }

  std::optional<HostSeams> host;
  try {
    host.emplace(options, command.trace);
  } catch (const Failure& failure) {
    // Only the host options and the trace file go into the seams, so a failure here is answered as
    // a usage error, status 64.
    return Usage(failure.what());
  }
  HostClock& clock = host->clock;
  HostFileSystem& files = host->files;
  SerialPorts& ports = host->ports();

  // The port is known only once the configuration is read: the facts are
  // filled in when the write starts.
  BoardRun* run_ptr = nullptr;
  // The display is needed to build the App, and the App to build the BoardRun, so the display
  // reaches the run through a pointer captured by reference. A line shown before the pointer is
  // set is dropped.
  LineDisplay display(
      [&](std::string_view line, bool failure) {
        if (run_ptr) run_ptr->DisplayLine(line, failure);
      },
      IsTerminal(stderr));
  HostSignalKeys keys(clock);
  App app(Platform{clock, keys, display, files, ports}, options.tail);
  // Passes the address and not the value, so an end key that the App sets later can still be
  // followed.
  keys.FollowEndKey(&app.start.EndKey);

  BoardRun run(command, app, files, host->host_ports, *sink);
  run_ptr = &run;

  WriteOutcome outcome = WriteBoard(app, command.mode, run);
  display.Finish();
  // The signal counts only when the end key ended the run: SIGTERM is 15 and gives 143. With no
  // signal received, SIGINT is assumed and the status is 130.
  int status = WriteExitStatus(outcome, HostSignalKeys::Received());
  // The lines go down before the record is made, so a slow disk does not keep them up.
  ports.DropAllLines();

  if (run.record_refused) {
    // Without this the status would be that of an image or a device failure, because the run had
    // already left the configuration stage when Prepare threw.
    status = exit_status::kConfiguration;  // and nothing is written to an input
  } else if (!sink->empty()) {
    ProductionRecord r;
    r.build = BuildName();
    r.station = command.station.empty() ? HostName() : command.station;
    r.operator_name = command.operator_name.empty() ? LoginName() : command.operator_name;
    r.board_id = command.board_id;
    // The best name known: the host path from Prepare, else the name start-up made absolute, else
    // the word as it was given. A run that failed early is so still recorded with a configuration.
    r.config = !run.config.empty() ? run.config : !app.start.ConfigFileName.empty() ? app.start.ConfigFileName : options.tail;
    r.config_sha256 = run.config_sha256;
    r.mode = command.mode_name;
    // The port stays 0 when the run ended before the plan or the configuration names none; the
    // three port fields are then left empty.
    if (outcome.plan.port >= 1) {
      r.port = "COM" + std::to_string(outcome.plan.port);
      r.device = run.facts.device;
      r.stable_device = run.facts.stable_device;
    }
    r.images = RecordedImages(run.images, outcome);
    // Only a completed write of the firmware alone has this checksum in its record; the modes all
    // and individual leave it empty.
    if (outcome.completed && outcome.mode == kWriteFirmware) r.firmware_checksum = HexDigits(outcome.firmware_sum, 4);
    r.retries = outcome.retries;
    r.pages_written = outcome.pages_done;
    r.start_time = start_time;
    r.end_time = UtcTimestamp();
    r.seconds = outcome.seconds;
    // The status before the record is added. Status 8 arises only from the adding itself, so it
    // cannot stand in the record.
    r.status = status;
    r.ng_code = outcome.ng_code;
    r.message = outcome.message;
    if (const std::string refused = sink->Add(r); !refused.empty()) {
      std::fprintf(stderr, "gx5t write: the record was not kept: %s\n", refused.c_str());
      // Only a completed write becomes 8. A failed one keeps its own status: a NAK stays 3 even
      // when the record is refused too, and the refusal is seen on stderr alone.
      if (status == exit_status::kCompleted) {
        status = exit_status::kWrittenNotRecorded;
        outcome.message = "written, not recorded: " + refused;
      }
    }
  }
  // Comes after the record, so the reported status and message already include a refusal by the
  // log or the database.
  run.Finished(outcome, status);
  // A trace that could not be finished is reported but leaves the status alone.
  if (const std::string problem = host->FinishTrace(); !problem.empty())
    std::fprintf(stderr, "gx5t write: %s\n", problem.c_str());
  return status;
}

namespace {

int CheckUsageError(const std::string& error) {
  std::fprintf(stderr, "gx5t check: %s\n\n%s", error.c_str(), CheckUsage());
  return exit_status::kUsage;
}

// The speed the write would run the link at, 0 when the configuration gives none.
long PlannedSpeed(const App& app) {
  // The prefix counts hundreds of bits per second: "96" gives 9600. Text that is not a number
  // gives 0.
  if (app.start.MachineType == "N") return std::atol(app.link.BaudPrefix.c_str()) * 100;
  // The divisor divides 115200: 12 gives 9600, 1 gives 115200. A divisor below 1 is answered with
  // 0 before any division.
  return app.link.BaudDivisor >= 1 ? static_cast<long>(115200 / app.link.BaudDivisor) : 0;
}

}  // namespace

// Sets up the same objects as RunWrite, so the same faults are met in the same order, but calls
// CheckBoard and never adds to the sink. The plan is collected in memory and printed only by
// `finish`.
int RunCheck(const std::vector<std::string>& args) {
  WriteCommand command = ParseWriteCommand(args, true);
  if (!command.error.empty()) return CheckUsageError(command.error);
  if (command.help) {
    std::fputs(CheckUsage(), stdout);
    std::fputs(ExitStatusTable(), stdout);
    return 0;
  }
  command.quiet = true;  // stdout holds the plan; the trap's reports go to stderr
  const HostOptions& options = command.host;

  // The plan is built twice side by side, as JSON and as text rows; `finish` prints one of them.
  JsonObject json;
  std::string text;
  auto row = [&](const std::string& name, const std::string& value) {
    std::string label = name;
    // Labels fill fifteen columns: "configuration" has thirteen letters and gets two blanks.
    label.resize(15, ' ');
    text += label + value + "\n";
  };
  // The plan goes to stdout whatever the result. As text, the closing line goes to stderr on a
  // failure; as JSON, status and message are the last members of the object. Called before any
  // plan exists, it prints an object with just these two.
  auto finish = [&](int status, const std::string& message) {
    if (command.json) {
      std::fputs((json.Integer("status", status).Text("message", message).str() + "\n").c_str(), stdout);
    } else {
      std::fputs(text.c_str(), stdout);
      std::fprintf(status == 0 ? stdout : stderr, "gx5t check: %s (exit status %d)\n", message.c_str(), status);
    }
    return status;
  };

  std::optional<RecordSink> sink;
  try {
    sink.emplace(command.log, command.db, std::vector<std::string>{});
  } catch (const std::exception& e) {
    return finish(exit_status::kConfiguration, e.what());
  }
  std::optional<HostSeams> host;
  try {
    // The empty name stands for no trace, since check has no --trace option.
    host.emplace(options, "");
  } catch (const Failure& failure) {
    return CheckUsageError(failure.what());
  }
  HostClock& clock = host->clock;
  SerialPorts& ports = host->ports();
  BoardRun* run_ptr = nullptr;
  LineDisplay display(
      [&](std::string_view line, bool failure) {
        if (run_ptr) run_ptr->DisplayLine(line, failure);
      },
      false);
  HostSignalKeys keys(clock);
  App app(Platform{clock, keys, display, host->files, ports}, options.tail);
  keys.FollowEndKey(&app.start.EndKey);
  BoardRun run(command, app, host->files, host->host_ports, *sink);
  run_ptr = &run;

  WriteOutcome outcome;
  int status = 0;
  try {
    outcome = CheckBoard(app, command.mode, run);
    display.Finish();
    // A passed check must be mapped here: it wrote no page and is not `completed`, so
    // WriteExitStatus would answer 5 for it.
    status = outcome.checked ? exit_status::kCompleted : WriteExitStatus(outcome, HostSignalKeys::Received());
  } catch (const std::exception& e) {
    // CheckBoard lets an unexpected exception through, where WriteBoard handles it itself, so the
    // channels are closed here. The outcome is then still the empty one, and no plan is printed.
    app.rt.CloseChannels();
    outcome.message = std::string("stopped on an internal fault: ") + e.what();
    status = exit_status::kInternal;
  }
  ports.DropAllLines();
  if (run.record_refused) status = exit_status::kConfiguration;

  // The plan, as far as it was made.
  const std::string config = !run.config.empty() ? run.config : app.start.ConfigFileName;
  json.Text("config", config);
  if (run.config_sha256.empty()) json.Null("config_sha256"); else json.Text("config_sha256", run.config_sha256);
  json.Text("mode", command.mode_name);
  row("configuration", config + (run.config_sha256.empty() ? "" : ", sha256 " + run.config_sha256));
  row("mode", command.mode_name + (command.mode == kWriteFirmware ? " (F1)" : command.mode == kWriteAll ? " (F2)" : " (F3)"));
  // The stage changes before the plan is made, so it does not prove that there is one. A port of 0
  // shows that the run ended in between or that no port was named.
  const bool planned = outcome.stage == WriteStage::kWrite && outcome.plan.port >= 1;
  if (planned) {
    const long speed = PlannedSpeed(app);
    json.Text("port", "COM" + std::to_string(outcome.plan.port)).Text("device", run.facts.device);
    if (run.facts.stable_device.empty()) json.Null("stable_device"); else json.Text("stable_device", run.facts.stable_device);
    json.Integer("bits_per_second", speed);
    row("port", "COM" + std::to_string(outcome.plan.port) + " = " + run.facts.device +
                    (run.facts.stable_device.empty() || run.facts.stable_device == run.facts.device
                         ? ""
                         : " (stable name " + run.facts.stable_device + ")") +
                    ", " + std::to_string(speed) + " bit/s");
    std::string images = "[";
    for (std::size_t i = 0; i < outcome.plan.images.size(); ++i) {
      const WriteImage& image = outcome.plan.images[i];
      // The host path where Prepare recorded the image, otherwise the name as the configuration
      // gives it.
      const std::string file = i < run.images.size() ? run.images[i].path : image.name;
      const std::string sha = i < outcome.image_sha256.size() ? outcome.image_sha256[i] : "";
      JsonObject o;
      o.Text("file", file);
      // What could not be read is null in the JSON, so a script can tell it from an image of 0
      // pages.
      if (image.pages >= 0) o.Integer("pages", image.pages).Text("image_checksum", HexDigits(image.image_sum, 4));
      else o.Null("pages").Null("image_checksum");
      if (sha.empty()) o.Null("sha256"); else o.Text("sha256", sha);
      images += (i ? "," : "") + o.str();
      row("image", file + (image.pages < 0 ? ": not read"
                                            : ": " + std::to_string(image.pages) + " pages, image checksum " +
                                                  HexDigits(image.image_sum, 4)) +
                       (sha.empty() ? "" : ", sha256 " + sha));
    }
    // Raw, because the text is already a finished JSON array and would otherwise be quoted as a
    // string.
    json.Raw("images", images + "]").Integer("pages", outcome.plan.total);
    row("pages", std::to_string(outcome.plan.total) + " in all");
  }
  if (!command.log.empty()) row("log", command.log);
  if (!command.db.empty()) row("database", command.db);
  // The text rows leave out a log or database that was not given; the JSON object has both members
  // in either case, as null.
  json.Raw("log", command.log.empty() ? "null" : JsonString(command.log));
  json.Raw("db", command.db.empty() ? "null" : JsonString(command.db));
  return finish(status, outcome.message);
}

}  // namespace gx5t
