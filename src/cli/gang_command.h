#pragma once
// `gx5t gang`: one `gx5t write` per device, all at once. Each board's
// write is a child process running this program's own write command, so
// that it is the same code as a single write and nothing but the image
// files and the log is shared: its own channel, lines, time-outs, retries
// and NgCode, and a crash or a hang of one cannot touch another. The gang
// calibrates the busy-wait once and hands the value to every write.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "cli/gang_progress.h"
#include "cli/progress.h"
#include "records/production_record.h"

namespace gx5t {

class ChildProcesses;
class Clock;

struct GangCommand {
  std::string mode_name = "app";
  ProgressKind progress = ProgressKind::kNone;
  bool progress_given = false;
  std::string log, db;
  std::string station, operator_name;  // passed on; "" for each write's own default
  std::string board_ids_file;          // --board-ids FILE: DEVICE=ID lines
  std::vector<std::string> drives;     // --drive values, passed on as given
  std::string config;
  std::vector<std::string> devices;
  std::vector<std::string> board_ids;  // one per device, "" when none was given
  // The SHA-256 of each image as the gang read it, handed to every write,
  // which refuses an image that reads otherwise: every board gets the same.
  std::vector<std::string> image_sha256;
  bool help = false;
  std::string error;  // a usage error
};

GangCommand ParseGangCommand(const std::vector<std::string>& args);
// Takes the board ids of a --board-ids file: DEVICE=ID a line (blank lines
// and lines beginning with "#" are passed over). A device of the command
// line given an id there and another one on the command line, a device
// named twice in the file, or a line without "=", is an error (returned).
std::string TakeBoardIds(const std::string& text, GangCommand& command);
// The second name of a board already given ("" when none is): a device
// named twice, as the same text or as two names `same` takes for one
// device (a link and its tty).
std::string RepeatedDevice(const std::vector<std::string>& devices,
                           const std::function<bool(const std::string&, const std::string&)>& same);
const char* GangUsage();

// The command line of one board's write: `program write --progress json`
// (its pages at the progress lines' rate unless the gang's own progress
// is json), the mode, the device serving every COM port (whichever the configuration
// names), the drives, the log, the configuration.
std::vector<std::string> BoardWriteCommand(const GangCommand& command, const std::string& program,
                                           const std::string& device);

struct GangSeams {
  ChildProcesses& children;
  Clock& clock;
  std::function<int()> signal_received;  // SIGINT or SIGTERM once one came, else 0
};

// Starts every board's write, reads their events as they come, passes a
// SIGINT or SIGTERM on to every write once, and returns when all have
// ended, the boards in command-line order.
std::vector<GangBoard> RunGangBoards(const GangCommand& command, const std::string& program, GangSeams& seams,
                                     GangReporter& reporter);

// 0 when every board completed; otherwise the status of the first board,
// in command-line order, that did not.
int GangExitStatus(const std::vector<GangBoard>& boards);

// The records of the boards whose write ended without reporting (a crash,
// a kill): a write that reports also keeps its own record. `base` holds
// what the gang knows for every board (build, station, operator, times).
std::vector<ProductionRecord> UnreportedRecords(const GangCommand& command, const std::vector<GangBoard>& boards,
                                                const ProductionRecord& base);

}  // namespace gx5t
