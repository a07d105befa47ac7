#pragma once
// `gx5t write`: its command line.
#include <optional>
#include <string>
#include <vector>

#include "cli/progress.h"
#include "cli/write_board.h"
#include "program/host_options.h"
#include "records/production_record.h"

namespace gx5t {

struct WriteCommand {
  int mode = 3;
  std::string mode_name = "app";
  ProgressKind progress = ProgressKind::kNone;
  bool progress_given = false;
  std::optional<double> progress_interval;  // --progress-interval SECONDS; the kind's own when none
  bool quiet = false;
  bool help = false;
  std::string log, db, trace;
  std::string station, operator_name, board_id;  // "" for the host name, the login name, none
  // Hidden --image-sha256, one per image in order: the gang's reading of
  // the images, which this write's reading must match.
  std::vector<std::string> image_sha256;
  bool json = false;  // gx5t check --json: the plan as one JSON object
  HostOptions host;  // --port, --drive and the configuration
  std::string error;                   // a usage error
};

// gx5t write's command line; with `check`, gx5t check's (the options of a
// write that matter before its first line change, and --json).
WriteCommand ParseWriteCommand(const std::vector<std::string>& args, bool check = false);
const char* WriteUsage();
const char* CheckUsage();

// The option values that gx5t write and gx5t gang (which hands them on to
// its writes) both read. Each returns "" when `word` is taken, otherwise
// the usage error.
// --mode app|all|individual, none given being app: the write mode (3, 1,
// 2) and its name.
std::string ReadModeOption(const std::string& word, int* mode, std::string* name);
// --progress bar|json|none, and lines where `lines_offered` (gx5t write).
std::string ReadProgressOption(const std::string& word, bool lines_offered, ProgressKind* kind);
// --progress-interval SECONDS: a number of seconds, 0 or more.
std::string ReadProgressIntervalOption(const std::string& word, double* seconds);
// The seconds between two page reports of the write: the one asked, or
// the progress kind's own.
double PageInterval(const WriteCommand& command);
// The record's images: each file the write named (its host path in
// `images`), with the pages and checksum the plan counted and the SHA-256
// of the bytes the write read.
std::vector<RecordImage> RecordedImages(std::vector<RecordImage> images, const WriteOutcome& outcome);
// The configuration's name ends in CFG, in any case.
bool EndsInCfg(const std::string& name);

}  // namespace gx5t
