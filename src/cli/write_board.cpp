#include "cli/write_board.h"

#include <signal.h>

#include "program/configuration_fault.h"
#include "cli/image_scan.h"
#include "config/config_file.h"
#include "protocol/page_write.h"
#include "protocol/write_sequence.h"
#include "program/app.h"
#include "runtime/sha256.h"
#include "program/startup.h"
#include "runtime/text.h"

namespace gx5t {

namespace {

// The failure that ended the run, in one line.
std::string FailureMessage(const Failure& failure) {
  std::string text = "Err CODE = " + std::to_string(failure.code) + ": " + failure.what();
  if (!failure.advice.empty() && failure.advice != failure.what()) text += " (" + failure.advice + ")";
  return text;
}

}  // namespace

int WritePortNumber(const App& app) {
  if (app.start.MachineType == "N") return 1;  // the standard opening always uses COM1
  const std::string& port = app.link.SelectedPort;
  return port.size() == 1 && port[0] >= '1' && port[0] <= '4' ? port[0] - '0' : 0;
}

std::vector<std::string> ImageNames(const App& app, int mode) {
  const ConfigTable& config = app.Config;
  std::vector<std::string> names;
  if (mode != kWriteIndividualData) names.push_back(config.ConfigValue(kRowPath) + config.ConfigValue(kRowAppPrg));
  if (mode != kWriteFirmware) names.push_back(config.ConfigValue(kRowPath) + config.ConfigValue(kRowIndividualDataFile));
  return names;
}

namespace {

// The writer's rules for reading the images of `mode`.
ImageRules WriteRules(const App& app, int mode) {
  ImageRules rules;
  rules.stop_marker = app.SflStopMarker;
  rules.last_page = LastPageFor(app.Config.ConfigValue(kRowFlashWritingLastAddress));
  rules.start_page = LenientHex(app.Config.ConfigValue(kRowIndividualDataStartPage));
  rules.write_mode = mode;
  return rules;
}

WritePlan PlanWrite(App& app, int mode) {
  WritePlan plan;
  plan.port = WritePortNumber(app);
  const ImageRules rules = WriteRules(app, mode);
  for (const std::string& name : ImageNames(app, mode)) {
    WriteImage image;
    image.name = name;
    try {
      ReadDigest digest;
      auto file = app.rt.os.files.OpenRead(image.name);
      digest.Follow(*file);
      const ImageScan scan = ScanImage(*file, rules);
      image.sha256 = digest.Hex();
      image.pages = static_cast<int>(scan.pages.size());
      image.image_sum = scan.image_sum;
      plan.total += image.pages;
    } catch (const Failure&) {
      // The write sequence meets the same failure and reports it.
    }
    plan.images.push_back(image);
  }
  return plan;
}

// A script names its configuration from wherever it runs: the write runs
// as the menu program started in the configuration's directory would, so
// the images the configuration names beside it are found there. The
// configuration is the file start-up would take from the current
// directory; the command tail keeps only its name.
void StartInConfigurationDirectory(App& app) {
  FileSystem& files = app.rt.os.files;
  app.start.StartDir = files.CurrentDir();
  if (!app.start.StartDir.empty() && app.start.StartDir.back() == '\\') app.start.StartDir.pop_back();
  app.start.ConfigFileName = TrimSpaces(app.start.CommandTail);
  MakeConfigNameAbsolute(app);
  const std::string absolute = app.start.ConfigFileName;
  const auto cut = absolute.find_last_of("\\/");
  if (cut == std::string::npos) return;
  std::string dir = absolute.substr(0, cut);
  if (dir.size() == 2 && dir[1] == ':') dir += '\\';  // a drive's root
  files.ChangeDir(dir);
  files.ChangeDrive(dir[0]);
  app.start.CommandTail = absolute.substr(cut + 1);
}

// Start-up as the write runs it, the configuration's faults, the inputs
// handed to the observer and the plan: false, with `outcome` saying why,
// when the run ends there.
bool PrepareWrite(App& app, int mode, WriteObserver& observer, WriteOutcome& outcome) {
  const int passed_over = app.rt.trap.PassedOver();
  try {
    StartInConfigurationDirectory(app);
  } catch (const Failure& failure) {  // its directory is not there: nor is the configuration
    outcome.failure = failure;
    outcome.message = FailureMessage(failure);
    return false;
  }
  StartUp(app);
  const bool passed_over_one = app.rt.trap.PassedOver() != passed_over;
  const std::string fault = ConfigurationFault(app);
  if (passed_over_one || !fault.empty()) {
    // A failure at start-up that the trap went on after (the
    // configuration was not read as it should be), or entries no write
    // can run on. The entry at fault names the cause better than the
    // division by zero it led to; a failure of reading says more than
    // the entries it left empty.
    outcome.failure = app.rt.trap.LastFailure();
    const bool read_failure = passed_over_one && outcome.failure && outcome.failure->code != kDivisionByZero;
    outcome.message = !fault.empty() && !read_failure ? fault
                      : outcome.failure             ? FailureMessage(*outcome.failure)
                                                    : "the configuration could not be read";
    if (!passed_over_one) outcome.failure.reset();
    app.rt.CloseChannels();
    return false;
  }
  outcome.stage = WriteStage::kWrite;
  try {
    observer.Prepare(ImageNames(app, mode));
    outcome.plan = PlanWrite(app, mode);
    for (const WriteImage& image : outcome.plan.images) outcome.image_sha256.push_back(image.sha256);
    observer.Started(outcome.plan);
  } catch (const Failure& failure) {
    outcome.failure = failure;
    outcome.message = FailureMessage(failure);
    app.rt.CloseChannels();
    return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> ReadImageNames(App& app, int mode) {
  app.rt.Unattended = true;
  StartInConfigurationDirectory(app);
  TakeConfigFile(app);
  const int passed_over = app.rt.trap.PassedOver();
  ReadConfig(app.rt, app.Config, app.start.ConfigFileName);
  if (app.rt.trap.PassedOver() != passed_over) throw Failure(kFileAccessError, "the configuration could not be read");
  // As start-up completes the data path.
  const std::string path = app.Config.ConfigValue(kRowPath);
  if (!path.empty() && path.back() != '\\') app.Config.SetConfigValue(kRowPath, path + "\\");
  return ImageNames(app, mode);
}

WriteOutcome WriteBoard(App& app, int mode, WriteObserver& observer) {
  WriteOutcome outcome;
  outcome.mode = mode;
  std::string writer_message;
  app.rt.Unattended = true;
  app.rt.timing.Pauses = PauseKind::kClock;  // nobody watches a calibration
  double start = -1;  // when the write sequence began
  try {
    if (!PrepareWrite(app, mode, observer, outcome)) return outcome;

    app.write.WriteMode = mode;
    app.write.FirmwareSum = 0;
    start = app.rt.os.clock.Now();
    app.write.PageWritten = [&](std::uint32_t page) {
      ++outcome.pages_done;
      observer.PageDone(page, outcome.pages_done, outcome.plan.total, app.rt.os.clock.Now() - start);
    };
    const WriteResult result = RunWriteSequence(app.rt, app.write, WriteSettingsOf(app));
    app.write.PageWritten = nullptr;
    outcome.seconds = app.rt.os.clock.Now() - start;
    outcome.ng_code = result.ng_code;
    outcome.firmware_sum = result.firmware_sum;
    outcome.retries = result.retries;
    outcome.completed = result.completed;
    outcome.failure = result.failure;
    writer_message = result.message;
    // The images the sequence reached are named by its own reading.
    for (std::size_t i = 0; i < result.images.size() && i < outcome.image_sha256.size(); ++i)
      outcome.image_sha256[i] = result.images[i].sha256;
  } catch (const ReturnToMenu&) {
    app.write.PageWritten = nullptr;
    outcome.failure = app.rt.trap.LastFailure();
    app.rt.CloseChannels();
  } catch (const EndProgram&) {
    app.write.PageWritten = nullptr;
    outcome.ended_by_key = true;
    if (start >= 0) outcome.seconds = app.rt.os.clock.Now() - start;
    app.rt.CloseChannels();
  } catch (const std::exception& e) {
    // A fault of the program itself: never a result of the write.
    app.write.PageWritten = nullptr;
    app.rt.CloseChannels();
    outcome.completed = false;
    outcome.internal_fault = true;
    outcome.message = std::string("stopped on an internal fault: ") + e.what();
    return outcome;
  }
  if (outcome.ended_by_key) {
    outcome.completed = false;
    outcome.message = "ended by a signal; the write is not complete";
  } else if (outcome.failure && !outcome.completed) {
    outcome.message = FailureMessage(*outcome.failure);
  } else if (outcome.completed && outcome.pages_done == 0) {
    outcome.message = "the image holds no page to write";
  } else if (outcome.completed) {
    outcome.message = "The writing of flash ROM completed.";
  } else {
    outcome.message = writer_message;
    if (outcome.message.empty()) outcome.message = "NG code " + std::to_string(outcome.ng_code);
  }
  return outcome;
}

WriteOutcome CheckBoard(App& app, int mode, WriteObserver& observer) {
  WriteOutcome outcome;
  outcome.mode = mode;
  app.rt.Unattended = true;
  app.rt.timing.Pauses = PauseKind::kClock;
  try {
    if (!PrepareWrite(app, mode, observer, outcome)) return outcome;
    try {
      const ImageRules rules = WriteRules(app, mode);
      for (const WriteImage& image : outcome.plan.images) {
        auto file = app.rt.os.files.OpenRead(image.name);
        const ImageScan scan = ScanImage(*file, rules);
        if (scan.refused_line != 0)
          throw Failure(kBadInputData, image.name + " line " + std::to_string(scan.refused_line) + ": " + scan.refusal);
      }
      if (outcome.plan.total == 0) {
        outcome.message = "the image holds no page to write";
        app.rt.CloseChannels();
        return outcome;
      }
      // Opened as the write sequence opens it: claimed, its lines dropped
      // at once; a device that is missing, busy, refused, the console or
      // this terminal fails here.
      app.rt.os.ports.Port(outcome.plan.port);
    } catch (const Failure& failure) {
      outcome.failure = failure;
      outcome.message = FailureMessage(failure);
      app.rt.CloseChannels();
      return outcome;
    }
    outcome.checked = true;
    outcome.message = "ready to write";
  } catch (const ReturnToMenu&) {
    outcome.failure = app.rt.trap.LastFailure();
    outcome.message = outcome.failure ? FailureMessage(*outcome.failure) : "stopped by the error trap";
  } catch (const EndProgram&) {
    outcome.ended_by_key = true;
    outcome.message = "ended by a signal";
  }
  app.rt.CloseChannels();
  return outcome;
}

int WriteExitStatus(const WriteOutcome& o, int signal) {
  using namespace exit_status;
  if (o.internal_fault) return kInternal;
  if (o.ended_by_key) return 128 + (signal > 0 ? signal : SIGINT);
  // A device failure: a device unavailable (missing, busy, vanished,
  // refused) or one that refuses the speed. A file that is no file (a
  // FIFO, a directory) is the image's or the configuration's fault.
  if (o.failure && !o.completed && ClassOfFailure(*o.failure) == WriteFailureClass::kDevice) return kDevice;
  if (o.stage == WriteStage::kConfiguration) return kConfiguration;
  if (o.completed) return o.pages_done > 0 ? kCompleted : kImage;
  if (o.ng_code >= 1 && o.ng_code <= 4) return o.ng_code;
  // An image that could not be opened or read whole: the sequence passed
  // over its failure (NgCode 5), or the trap ended the run at its open.
  return kImage;
}

const char* ExitStatusTable() {
  return "Exit status of gx5t write:\n"
         "  0    the write completed: every page acknowledged, its checksum matched\n"
         "  1    no synchronisation with the board (NgCode 1)\n"
         "  2    ACK time-out (NgCode 2)\n"
         "  3    NAK (NgCode 3)\n"
         "  4    checksum error (NgCode 4)\n"
         "  5    an image that could not be read whole, or holds no page (also a\n"
         "       FIFO or a directory where the image should be)\n"
         "  6    a device failure: missing, busy, refused or vanished (the message\n"
         "       names the device and says what to do)\n"
         "  7    a configuration that cannot be read, or whose COM port, speed or\n"
         "       last address no write can run on (the message names the entry), or\n"
         "       a log or record database that cannot take the board's record\n"
         "       (found before the board is touched)\n"
         "  8    written, not recorded: the write completed, the log or the database\n"
         "       refused its record afterwards (a full disk)\n"
         "  64   a usage error\n"
         "  70   an internal fault of the program\n"
         "  128+n ended by signal n: SIGHUP 129, SIGINT 130, SIGQUIT 131, SIGUSR1 138,\n"
         "       SIGUSR2 140, SIGALRM 142, SIGTERM 143 (files closed, lines low, the\n"
         "       record kept)\n"
         "gx5t convert, info and export: 0, 5 for an input they refuse, 64 for a usage error.\n";
}

}  // namespace gx5t
