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
// Pages are reported at most once per page interval of the write's time
// (the bar's redraw rate, or every page for lines and json unless asked
// otherwise); the first and the last page always, and a page held back is
// reported before anything else is, so that every report that follows a
// page report sees the true count.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "cli/write_board.h"

namespace gx5t {

enum class ProgressKind { kBar, kLines, kJson, kNone };

// Seconds between two page reports when none is asked: the bar's redraw
// rate, 0 (every page) for the others.
double DefaultPageInterval(ProgressKind kind);

struct WriteFacts {  // what the host knows about the port
  std::string device;         // the device path COMn is served from
  std::string stable_device;  // its /dev/serial/by-id name, "" when none
};

class WriteReporter : public WriteObserver {
 public:
  WriteReporter(ProgressKind kind, bool quiet, std::FILE* out, std::FILE* err, WriteFacts facts,
                double page_interval);

  // The line sink of the unattended display.
  void DisplayLine(std::string_view line, bool failure);
  void Started(const WritePlan& plan) override;
  void PageDone(std::uint32_t page, int done, int total, double seconds) override;
  void Finished(const WriteOutcome& outcome, int status);
  void SetFacts(WriteFacts facts) { facts_ = std::move(facts); }

 private:
  struct Page {
    std::uint32_t number;
    int done, total;
    double seconds;
  };
  void GivePage(const Page& page);
  void GiveHeldPage();
  void ClearBar();
  void DrawBar(int done, int total, double seconds);
  ProgressKind kind_;
  bool quiet_;
  std::FILE* out_;
  std::FILE* err_;
  WriteFacts facts_;
  double page_interval_;
  double last_given_ = -1;  // the write's time of the last page reported; -1 before the first
  std::optional<Page> held_;  // a page done and not yet reported
  bool bar_shown_ = false;
  std::string bar_;
};

}  // namespace gx5t
