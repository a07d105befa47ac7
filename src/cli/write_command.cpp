#include "cli/write_command.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

#include "cli/json.h"
#include "cli/ports_command.h"
#include "cli/record_sink.h"
#include "cli/sha256.h"
#include "cli/subcommands.h"
#include "platform/command_line.h"
#include "platform/host_clock.h"
#include "platform/host_device_scan.h"
#include "platform/host_files.h"
#include "platform/host_output.h"
#include "platform/host_serial.h"
#include "platform/host_signal_keys.h"
#include "platform/line_display.h"
#include "platform/serial_trace.h"
#include "runtime/app.h"
#include "program/host_options.h"
#include "program/host_seams.h"
#include "runtime/text.h"
#include "runtime/version.h"

namespace gx5t {

const char* WriteUsage() {
  return "usage: gx5t write [--mode app|all|individual] [--port N=DEVICE]... [--drive X=DIR]...\n"
         "                  [--progress bar|lines|json|none] [--log FILE] [--db FILE] [--station NAME]\n"
         "                  [--operator NAME] [--board-id ID] [--trace FILE] [--quiet] CONFIG.CFG\n"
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
         "  --log FILE       append one JSON line per board written, whatever the result\n"
         "  --db FILE        add the same record as a row of an SQLite database (gx5t records)\n"
         "  --station NAME   where the board was written (default: the host name)\n"
         "  --operator NAME  by whom (default: the login name)\n"
         "  --board-id ID    which board (its serial number), for the record\n"
         "  --trace FILE     record every byte on the serial port and every DTR/RTS change\n"
         "  --quiet          leave out the work-area lines\n"
         "\n";
}

std::string ReadModeOption(const std::string& word, int* mode, std::string* name) {
  if (word.empty() || word == "app") {
    *mode = 3, *name = "app";
  } else if (word == "all") {
    *mode = 1, *name = "all";
  } else if (word == "individual") {
    *mode = 2, *name = "individual";
  } else {
    return "--mode " + word + ": app, all or individual";
  }
  return "";
}

std::string ReadProgressOption(const std::string& word, bool lines_offered, ProgressKind* kind) {
  if (word == "bar") *kind = ProgressKind::kBar;
  else if (word == "lines" && lines_offered) *kind = ProgressKind::kLines;
  else if (word == "json") *kind = ProgressKind::kJson;
  else if (word == "none") *kind = ProgressKind::kNone;
  else return "--progress " + word + (lines_offered ? ": bar, lines, json or none" : ": bar, json or none");
  return "";
}

bool EndsInCfg(const std::string& name) {
  const std::string upper = UpperAZ(name);
  return upper.size() >= 3 && upper.compare(upper.size() - 3, 3, "CFG") == 0;
}

WriteCommand ParseWriteCommand(const std::vector<std::string>& args) {
  WriteCommand c;
  std::vector<OptionSpec> specs = HostOptionSpecs();
  specs.insert(specs.end(), {{"mode", true}, {"progress", true}, {"log", true}, {"db", true}, {"station", true},
                             {"operator", true}, {"board-id", true}, {"trace", true},
                             {"image-sha256", true}, {"quiet", false}, {"help", false, 'h'}});
  const CommandLine line = ParseCommandLine(args, specs);
  if (!line.error.empty()) {
    c.error = line.error;
    return c;
  }
  c.help = line.Has("help");
  c.quiet = line.Has("quiet");
  c.log = line.Last("log");
  c.db = line.Last("db");
  c.station = line.Last("station");
  c.operator_name = line.Last("operator");
  c.board_id = line.Last("board-id");
  c.image_sha256 = line.All("image-sha256");
  c.trace = line.Last("trace");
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
    c.progress_given = true;
    if (std::string e = ReadProgressOption(line.Last("progress"), true, &c.progress); !e.empty()) {
      c.error = e;
      return c;
    }
  }
  if (!ReadHostOptions(line, c.host)) {
    c.error = c.host.error;
    return c;
  }
  if (c.help) return c;
  if (line.operands.size() > 1) {
    c.error = "one configuration, not " + std::to_string(line.operands.size()) + " words (quote a name with blanks)";
    return c;
  }
  const std::string config = line.operands.empty() ? "" : line.operands[0];
  if (!EndsInCfg(config)) {
    c.error = config.empty() ? "no configuration given" : "not a configuration (NAME.CFG): " + config;
    return c;
  }
  SetConfigName(config, c.host);
  c.error = c.host.error;
  return c;
}

namespace {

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
  BoardRun(const WriteCommand& command, const App& app, HostFileSystem& files, HostSerialPorts& ports,
           RecordSink& sink)
      : WriteReporter(command.progress, command.quiet, stdout, stderr, {}),
        command_(command),
        app_(app),
        files_(files),
        ports_(ports),
        sink_(sink) {}

  void Prepare(const std::vector<std::string>& image_names) override {
    std::vector<std::string> inputs;
    try {
      config = files_.HostPath(app_.ConfigFileName);
      config_sha256 = Sha256Hex(files_.Hold(app_.ConfigFileName));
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
        // Read once: what is hashed here is what is counted and sent.
        image.sha256 = Sha256Hex(files_.Hold(name));
        inputs.push_back(image.path);
      } catch (const Failure&) {
        // The write sequence meets the same failure and reports it.
      }
      images.push_back(image);
    }
    for (std::size_t i = 0; i < command_.image_sha256.size() && i < images.size(); ++i) {
      if (images[i].sha256 != command_.image_sha256[i])
        throw Failure(kBadInputData, images[i].path + " is not the image of the gang: its SHA-256 is " +
                                         (images[i].sha256.empty() ? "unknown" : images[i].sha256) +
                                         ", the gang read " + command_.image_sha256[i]);
    }
    try {
      sink_.CheckAgainst(inputs);
    } catch (const Failure& failure) {
      record_refused = true;
      throw Failure(failure.code, failure.what());
    }
  }

  void Started(const WritePlan& plan) override {
    WriteFacts facts;
    if (plan.port >= 1 && plan.port <= 4) {
      facts.device = ports_.DevicePath(plan.port);
      facts.stable_device = StableDevice(facts.device);
    }
    this->facts = facts;
    SetFacts(facts);
    WriteReporter::Started(plan);
  }

  // The stable name by the rule of gx5t ports.
  static std::string StableDevice(const std::string& device) {
    if (device.rfind("rfc2217://", 0) == 0) return "";
    return StableNameOf(DescribePorts(ScanSerialDevices("/")), device, RealPath(device));
  }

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

int RunWrite(const std::vector<std::string>& raw_args) {
  WriteCommand command = ParseWriteCommand(raw_args);
  if (!command.error.empty()) return Usage(command.error);
  if (command.help) {
    std::fputs(WriteUsage(), stdout);
    std::fputs(ExitStatusTable(), stdout);
    return 0;
  }
  const HostOptions& options = command.host;
  if (!command.progress_given) command.progress = IsTerminal(stderr) ? ProgressKind::kBar : ProgressKind::kNone;
  const std::string start_time = UtcTimestamp();

  // Where the record goes comes first: a log or a database that cannot
  // take it ends the run before anything touches the port.
  std::optional<RecordSink> sink;
  try {
    sink.emplace(command.log, command.db, std::vector<std::string>{});
  } catch (const std::exception& e) {
    WriteOutcome refused;
    refused.mode = command.mode;
    refused.message = e.what();
    WriteReporter(command.progress, command.quiet, stdout, stderr, {}).Finished(refused, exit_status::kConfiguration);
    return exit_status::kConfiguration;
  }

  std::optional<HostSeams> host;
  try {
    host.emplace(options, command.trace);
  } catch (const Failure& failure) {
    return Usage(failure.what());
  }
  HostClock& clock = host->clock;
  HostFileSystem& files = host->files;
  SerialPorts& ports = host->ports();

  // The port is known only once the configuration is read: the facts are
  // filled in when the write starts.
  BoardRun* run_ptr = nullptr;
  LineDisplay display(
      [&](std::string_view line, bool failure) {
        if (run_ptr) run_ptr->DisplayLine(line, failure);
      },
      IsTerminal(stderr));
  HostSignalKeys keys(clock);
  App app(Platform{clock, keys, display, files, ports}, options.tail);
  keys.FollowEndKey(&app.EndKey);

  BoardRun run(command, app, files, host->host_ports, *sink);
  run_ptr = &run;

  WriteOutcome outcome = WriteBoard(app, command.mode, run);
  display.Finish();
  int status = WriteExitStatus(outcome, HostSignalKeys::Received());
  ports.DropAllLines();

  if (run.record_refused) {
    status = exit_status::kConfiguration;  // and nothing is written to an input
  } else if (!sink->empty()) {
    ProductionRecord r;
    r.build = BuildName();
    r.station = command.station.empty() ? HostName() : command.station;
    r.operator_name = command.operator_name.empty() ? LoginName() : command.operator_name;
    r.board_id = command.board_id;
    r.config = !run.config.empty() ? run.config : !app.ConfigFileName.empty() ? app.ConfigFileName : options.tail;
    r.config_sha256 = run.config_sha256;
    r.mode = command.mode_name;
    if (outcome.plan.port >= 1) {
      r.port = "COM" + std::to_string(outcome.plan.port);
      r.device = run.facts.device;
      r.stable_device = run.facts.stable_device;
    }
    r.images = run.images;
    for (std::size_t i = 0; i < r.images.size() && i < outcome.plan.images.size(); ++i) {
      r.images[i].pages = outcome.plan.images[i].pages;
      if (outcome.plan.images[i].pages >= 0) r.images[i].image_checksum = HexDigits(outcome.plan.images[i].image_sum, 4);
    }
    if (outcome.completed && outcome.mode == 3) r.firmware_checksum = HexDigits(outcome.firmware_sum, 4);
    r.retries = outcome.retries;
    r.pages_written = outcome.pages_done;
    r.start_time = start_time;
    r.end_time = UtcTimestamp();
    r.seconds = outcome.seconds;
    r.status = status;
    r.ng_code = outcome.ng_code;
    r.message = outcome.message;
    if (const std::string refused = sink->Add(r); !refused.empty()) {
      std::fprintf(stderr, "gx5t write: the record was not kept: %s\n", refused.c_str());
      if (status == exit_status::kCompleted) {
        status = exit_status::kWrittenNotRecorded;
        outcome.message = "written, not recorded: " + refused;
      }
    }
  }
  run.Finished(outcome, status);
  if (const std::string problem = host->FinishTrace(); !problem.empty())
    std::fprintf(stderr, "gx5t write: %s\n", problem.c_str());
  return status;
}

}  // namespace gx5t
