#pragma once
// What `gx5t gang` shows while its boards are written and at the end:
//   bar   one line per board on stderr (device, pages done of the total,
//         state), redrawn in place; then the summary table on stdout
//   json  the events of each board's write on stdout, as `gx5t write
//         --progress json` prints them, each with its "device"; a plain
//         line of a write (a failure report) as a "line" event with
//         "failure": true; then one "summary" event
//   none  nothing but the summary table
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cli/gang_events.h"
#include "cli/progress.h"

namespace gx5t {

// One board of the gang: what its write reported, and how it ended.
struct GangBoard {
  int number = 0;  // its place on the command line, from 1
  std::string device;
  int child = -1;        // the child's number; -1 when it could not be started
  std::string partial;   // output after the last line end
  bool started = false;  // the write's start event came
  int done = 0, total = -1;
  bool has_result = false;  // the write's result event came
  int ng_code = 0;
  double seconds = 0;
  std::string firmware_checksum;  // "" when the write reported none
  std::string message;            // one line: what happened
  std::string last_text;          // the last plain line of its output
  bool ended = false;
  int status = 0;  // its exit status, as gx5t write's (see ExitStatusTable)
};

// The result column: "completed", "no synchronisation", "device failure" ...
std::string GangResultText(int status);
// The state while it runs, the result once it has ended.
std::string GangStateText(const GangBoard& board);
// One board's progress line, `width` the width of the device column.
std::string GangProgressLine(const GangBoard& board, std::size_t width);

class GangReporter {
 public:
  GangReporter(ProgressKind kind, std::FILE* out, std::FILE* err) : kind_(kind), out_(out), err_(err) {}

  // An event of the board's write, or a plain line of its output.
  void Event(const GangBoard& board, JsonLine event);
  void Text(const GangBoard& board, std::string_view line);
  // The progress lines, at most every kDrawInterval seconds unless `last`.
  void Draw(const std::vector<GangBoard>& boards, double now, bool last);
  void Summary(const std::vector<GangBoard>& boards, int status);

  static constexpr double kDrawInterval = 0.1;

 private:
  ProgressKind kind_;
  std::FILE* out_;
  std::FILE* err_;
  int lines_drawn_ = 0;
  double last_draw_ = -1;
};

}  // namespace gx5t
