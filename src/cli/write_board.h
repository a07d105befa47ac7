#pragma once
// One board written from a script: start-up as the program does it (the
// configuration loaded, the lines off, the delay calibrated), without the
// menu, then the write sequence in the mode asked, with the trap in its
// unattended mode. The same code as F1, F2 and F3; only the keyboard and
// the display differ.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/failure.h"

namespace gx5t {

class App;

struct WriteImage {
  std::string name;  // as the write sequence opens it (data path and entry)
  int pages = -1;    // pages it will send; -1 when it cannot be read beforehand
  std::uint16_t image_sum = 0;  // the sum of those pages' data bytes, each page once
  std::string sha256;  // of the bytes this reading read; "" when it did not read the file to its end
};

// What is known before the first frame.
struct WritePlan {
  int port = 0;  // 1..4
  std::vector<WriteImage> images;
  int total = 0;  // pages the mode will send
};

class WriteObserver {
 public:
  virtual ~WriteObserver() = default;
  // After start-up, before the images are read: the files the mode will
  // write, as the write sequence opens them. A Failure thrown here ends
  // the run before anything is sent, as an image's failure.
  virtual void Prepare(const std::vector<std::string>& /*image_names*/) {}
  // The images read as the writer reads them, before anything is sent; a
  // Failure thrown here ends the run as one thrown by Prepare.
  virtual void Started(const WritePlan& /*plan*/) {}
  // After each page acknowledged with a matching checksum.
  virtual void PageDone(std::uint32_t /*page*/, int /*done*/, int /*total*/, double /*seconds*/) {}
};

enum class WriteStage { kConfiguration, kWrite };

struct WriteOutcome {
  int mode = 3;  // the WriteMode run
  WriteStage stage = WriteStage::kConfiguration;
  bool completed = false;   // the sequence reported the write as completed
  bool ended_by_key = false;  // the end key (a signal) ended the run
  bool internal_fault = false;  // an exception no trap knows ended the run
  int ng_code = 0;
  int pages_done = 0;
  int retries = 0;  // extra attempts of pages
  std::optional<Failure> failure;  // the failure that ended the run
  double seconds = 0;              // from the first sync byte to the result
  std::uint16_t firmware_sum = 0;
  WritePlan plan;
  // Per image of the plan: the SHA-256 of the bytes the write sequence
  // read of it, or the plan's reading for an image the sequence did not
  // reach; "" when neither read the file to its end.
  std::vector<std::string> image_sha256;
  bool checked = false;  // CheckBoard: everything before the first line change passed
  std::string message;  // one line: what happened
};

// `mode` is the WriteMode: 3 firmware application, 1 all, 2 individual data.
// The App's command tail names the configuration.
WriteOutcome WriteBoard(App& app, int mode, WriteObserver& observer);
// Everything WriteBoard does before the first line change, then stop:
// start-up, the configuration's faults, every image read as the writer
// will read it (a line it refuses, no page to write), and the device the
// write opens, opened and claimed as it opens it. `checked` when all of it
// passed; otherwise the outcome says what did not, as the write would.
WriteOutcome CheckBoard(App& app, int mode, WriteObserver& observer);
// The COM port the write sequence opens: COM1 for machine type "N", the
// configured one otherwise; 0 when the configuration names none.
int WritePortNumber(const App& app);

// The files `mode` writes, in order, as the write sequence opens them from
// the App's configuration.
std::vector<std::string> ImageNames(const App& app, int mode);
// The same, found as WriteBoard finds them (the configuration read in its
// directory as start-up reads it), without touching a port. Throws when
// the configuration cannot be read.
std::vector<std::string> ReadImageNames(App& app, int mode);

// The exit status of `gx5t write`; `signal` is the signal that ended the run
// (SIGINT, SIGTERM) when the end key did. The one place that maps outcomes
// to statuses (see the table in WriteUsage()).
int WriteExitStatus(const WriteOutcome& outcome, int signal);

namespace exit_status {
constexpr int kCompleted = 0;
constexpr int kImage = 5;
constexpr int kDevice = 6;
constexpr int kConfiguration = 7;
// The board was written; the log or the database refused its record.
constexpr int kWrittenNotRecorded = 8;
constexpr int kUsage = 64;
constexpr int kInternal = 70;
}  // namespace exit_status

// The table, as --help, the README and the man page show it.
const char* ExitStatusTable();

}  // namespace gx5t
