#include "cli/write_command.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

#include "cli/json.h"
#include "cli/sha256.h"
#include "cli/subcommands.h"
#include "platform/command_line.h"
#include "platform/host_clock.h"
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

namespace gx5t {

const char* WriteUsage() {
  return "usage: gx5t write [--mode app|all|individual] [--port N=DEVICE]... [--drive X=DIR]...\n"
         "                  [--progress bar|lines|json|none] [--log FILE] [--trace FILE] [--quiet]\n"
         "                  CONFIG.CFG\n"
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
  specs.insert(specs.end(), {{"mode", true}, {"progress", true}, {"log", true}, {"trace", true},
                             {"quiet", false}, {"help", false, 'h'}});
  const CommandLine line = ParseCommandLine(args, specs);
  if (!line.error.empty()) {
    c.error = line.error;
    return c;
  }
  c.help = line.Has("help");
  c.quiet = line.Has("quiet");
  c.log = line.Last("log");
  c.trace = line.Last("trace");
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

std::string FormatLogLine(const LogRecord& r) {
  std::string images = "[";
  for (const LogImage& image : r.images) {
    if (images.size() > 1) images += ",";
    JsonObject o;
    o.Text("file", image.file);
    if (image.sha256.empty()) o.Null("sha256"); else o.Text("sha256", image.sha256);
    if (image.pages >= 0) o.Integer("pages", image.pages); else o.Null("pages");
    images += o.str();
  }
  images += "]";
  JsonObject o;
  o.Text("time", r.time).Text("host", r.host).Text("version", r.version).Text("config", r.config);
  o.Text("mode", r.mode);
  // Before the configuration is read the port is not known.
  if (r.port.empty()) o.Null("port"); else o.Text("port", r.port);
  if (r.device.empty()) o.Null("device"); else o.Text("device", r.device);
  if (r.stable_device.empty()) o.Null("stable_device"); else o.Text("stable_device", r.stable_device);
  o.Raw("images", images);
  if (r.has_firmware_sum) o.Text("firmware_checksum", HexDigits(r.firmware_sum, 4)); else o.Null("firmware_checksum");
  o.Number("seconds", r.seconds).Integer("status", r.status).Integer("ng_code", r.ng_code).Text("message", r.message);
  return o.str();
}

namespace {

int Usage(const std::string& error) {
  std::fprintf(stderr, "gx5t write: %s\n\n%s", error.c_str(), WriteUsage());
  return exit_status::kUsage;
}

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

  std::optional<HostSeams> host;
  try {
    host.emplace(options, command.trace);
  } catch (const Failure& failure) {
    return Usage(failure.what());
  }
  HostClock& clock = host->clock;
  HostFileSystem& files = host->files;
  HostSerialPorts& host_ports = host->host_ports;
  SerialPorts& ports = host->ports();

  // The port is known only once the configuration is read: the facts are
  // filled in when the write starts.
  WriteReporter* reporter_ptr = nullptr;
  LineDisplay display([&](std::string_view line, bool failure) {
    if (reporter_ptr) reporter_ptr->DisplayLine(line, failure);
  });
  HostSignalKeys keys(clock);
  App app(Platform{clock, keys, display, files, ports}, options.tail);
  keys.FollowEndKey(&app.EndKey);

  class Reporter : public WriteReporter {
   public:
    Reporter(ProgressKind kind, bool quiet, HostSerialPorts& ports)
        : WriteReporter(kind, quiet, stdout, stderr, {}), ports_(ports) {}
    void Started(const WritePlan& plan) override {
      if (plan.port >= 1 && plan.port <= 4) {
        facts.device = ports_.DevicePath(plan.port);
        facts.stable_device = StableDeviceName(facts.device);
      }
      SetFacts(facts);
      WriteReporter::Started(plan);
    }
    WriteFacts facts;

   private:
    HostSerialPorts& ports_;
  } reporter(command.progress, command.quiet, host_ports);
  reporter_ptr = &reporter;

  WriteOutcome outcome;
  int status = 0;
  try {
    outcome = WriteBoard(app, command.mode, reporter);
    display.Finish();
    status = WriteExitStatus(outcome, HostSignalKeys::Received());
  } catch (const std::exception& e) {
    app.CloseChannels();
    outcome.message = std::string("stopped on an internal fault: ") + e.what();
    status = exit_status::kInternal;
  }
  ports.DropAllLines();
  reporter.Finished(outcome, status);
  if (const std::string problem = host->FinishTrace(); !problem.empty())
    std::fprintf(stderr, "gx5t write: %s\n", problem.c_str());

  if (!command.log.empty()) {
    LogRecord r;
    r.time = UtcTimestamp();
    r.host = HostName();
    r.version = ToolVersion();
    r.config = app.ConfigFileName.empty() ? options.tail : app.ConfigFileName;
    r.mode = command.mode_name;
    if (outcome.plan.port >= 1) {
      r.port = "COM" + std::to_string(outcome.plan.port);
      r.device = reporter.facts.device;
      r.stable_device = reporter.facts.stable_device;
    }
    for (const WriteImage& image : outcome.plan.images) {
      LogImage li;
      li.file = image.name;
      li.pages = image.pages;
      try {
        li.file = files.HostPath(image.name);
        if (auto bytes = ReadWholeFile(li.file)) li.sha256 = Sha256Hex(*bytes);
      } catch (const Failure&) {
        // The name as the configuration gives it; no digest.
      }
      r.images.push_back(li);
    }
    r.has_firmware_sum = outcome.completed && outcome.mode == 3;
    r.firmware_sum = outcome.firmware_sum;
    r.seconds = outcome.seconds;
    r.status = status;
    r.ng_code = outcome.ng_code;
    r.message = outcome.message;
    try {
      AppendLineShared(command.log, FormatLogLine(r));
    } catch (const Failure& failure) {
      std::fprintf(stderr, "gx5t write: the log line was not written: %s\n", failure.what());
    }
  }
  return status;
}

}  // namespace gx5t
