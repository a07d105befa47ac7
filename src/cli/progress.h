#pragma once
// What `gx5t write` shows while it writes and at the end:
//   bar    one line on stderr redrawn in place: pages done of the total,
//          percent, bytes/s, time left
//   lines  one plain line per page on stdout
//   json   one JSON object per line on stdout: events start, page, line
//          (a line of the work area), result
//   none   nothing but the result
// The work-area lines go to stdout (as "line" events with json) unless
// quiet; the trap's failure reports go to stderr.
#include <cstdio>
#include <string>
#include <string_view>

#include "cli/write_board.h"

namespace gx5t {

enum class ProgressKind { kBar, kLines, kJson, kNone };

struct WriteFacts {  // what the host knows about the port
  std::string device;         // the device path COMn is served from
  std::string stable_device;  // its /dev/serial/by-id name, "" when none
};

class WriteReporter : public WriteObserver {
 public:
  WriteReporter(ProgressKind kind, bool quiet, std::FILE* out, std::FILE* err, WriteFacts facts);

  // The line sink of the unattended display.
  void DisplayLine(std::string_view line, bool failure);
  void Started(const WritePlan& plan) override;
  void PageDone(std::uint32_t page, int done, int total, double seconds) override;
  void Finished(const WriteOutcome& outcome, int status);
  void SetFacts(WriteFacts facts) { facts_ = std::move(facts); }

  // Bar redraws are kept to this rate; the last page always draws.
  static constexpr double kBarInterval = 0.1;

 private:
  void ClearBar();
  void DrawBar(int done, int total, double seconds);
  ProgressKind kind_;
  bool quiet_;
  std::FILE* out_;
  std::FILE* err_;
  WriteFacts facts_;
  bool bar_shown_ = false;
  double last_draw_ = -1;
  std::string bar_;
};

}  // namespace gx5t
