// What gx5t write reports on its two streams: --quiet leaves out the work
// area's lines but never a failure the trap reports; the JSON result
// carries a firmware checksum only for a completed write of the firmware
// application; pages come at most once per interval, the first, the last
// and the one before any other report always, also over a whole write
// in virtual time that fails mid-way.
#include "cli/progress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "cli/gang_events.h"
#include "cli/write_command.h"
#include "cli_rig.h"

namespace gx5t {
namespace {

// A stream kept in memory.
class Stream {
 public:
  Stream() : file(open_memstream(&buffer_, &size_)) {}
  ~Stream() {
    std::fclose(file);
    std::free(buffer_);
  }
  std::string Text() {
    std::fflush(file);
    return std::string(buffer_, size_);
  }
  std::FILE* file;

 private:
  char* buffer_ = nullptr;
  std::size_t size_ = 0;
};

TEST(WriteReporter, QuietLeavesOutTheWorkAreaButNotTheTrapsFailureLines) {
  for (bool quiet : {false, true}) {
    Stream out, err;
    WriteReporter reporter(ProgressKind::kNone, quiet, out.file, err.file, {}, 0);
    reporter.DisplayLine(" It start synchronous detection. ", false);
    reporter.DisplayLine("  I/O Error!! Err CODE =  68 ", true);
    EXPECT_EQ(out.Text(), quiet ? "" : " It start synchronous detection. \n") << quiet;
    EXPECT_EQ(err.Text(), "  I/O Error!! Err CODE =  68 \n") << quiet;
  }
}

TEST(WriteReporter, TheJsonResultCarriesTheFirmwareChecksumOnlyForACompletedFirmwareWrite) {
  struct Case {
    const char* what;
    int mode;
    bool completed;
    int status;
    std::string checksum;  // JSON text
  } cases[] = {
      {"firmware completed", 3, true, 0, "\"12AB\""},
      {"firmware failed", 3, false, 4, "null"},
      {"all completed", 1, true, 0, "null"},
  };
  for (const Case& c : cases) {
    Stream out, err;
    WriteReporter reporter(ProgressKind::kJson, false, out.file, err.file, {}, 0);
    WriteOutcome outcome;
    outcome.mode = c.mode;
    outcome.completed = c.completed;
    outcome.firmware_sum = 0x12AB;  // what was sent, whatever the end
    outcome.ng_code = c.completed ? 0 : 4;
    outcome.message = c.completed ? "The writing of flash ROM completed." : " The checksum error occurred.";
    reporter.Finished(outcome, c.status);
    const auto result = JsonLine::Read(out.Text().substr(0, out.Text().find('\n')));
    ASSERT_TRUE(result) << c.what << ": " << out.Text();
    EXPECT_EQ(result->Text("event"), "result") << c.what;
    EXPECT_EQ(result->Raw("firmware_checksum"), c.checksum) << c.what;
    EXPECT_EQ(result->Number("status"), c.status) << c.what;
  }
}

// The reports in the order given: a page as its count ("7"), a line of
// the work area or a failure line as "L", the result as "R" (json) or the
// last line of a failed write as "E". Both streams are one here.
std::string Reports(const std::string& text) {
  std::string out;
  auto add = [&](const std::string& token) { out += (out.empty() ? "" : " ") + token; };
  std::size_t start = 0;
  for (std::size_t end; (end = text.find_first_of("\r\n", start)) != std::string::npos || start < text.size();
       start = end + 1) {
    if (end == std::string::npos) end = text.size();
    const std::string piece = text.substr(start, end - start);
    if (piece.find_first_not_of(' ') == std::string::npos) continue;  // a bar cleared
    if (auto e = JsonLine::Read(piece)) {
      const std::string kind = e->Text("event").value_or("?");
      add(kind == "page" ? std::to_string(static_cast<int>(e->Number("done").value_or(-1)))
          : kind == "result" ? "R" : kind == "line" ? "L" : kind);
    } else if (piece[0] == '[' || piece.rfind("page ", 0) == 0) {  // the bar, or a lines page
      const std::size_t slash = piece.find('/');
      add(piece.substr(piece.rfind(' ', slash) + 1, slash - piece.rfind(' ', slash) - 1));
    } else {
      add(piece.rfind("gx5t write: ", 0) == 0 ? "E" : "L");
    }
  }
  return out;
}

// Ten pages, one every 0.03 s of the write: with an interval of 0.1 s the
// first, then the first 0.1 s after the last one given, and the tenth.
TEST(WriteReporter, PagesComeAtMostOncePerIntervalAndBeforeAnyOtherReport) {
  struct Case {
    const char* what;
    ProgressKind kind;
    double interval;  // below 0: the kind's own
    bool quiet;
    int line_after;       // a work-area line after this page; 0 none
    int failure_after;    // a failure line of the trap after this page; 0 none
    int end_after;        // the write ends after this page
    const char* reports;
  } cases[] = {
      {"json: every page by default", ProgressKind::kJson, -1, false, 0, 0, 10, "1 2 3 4 5 6 7 8 9 10 R"},
      {"lines: every page by default", ProgressKind::kLines, -1, false, 0, 0, 10, "1 2 3 4 5 6 7 8 9 10"},
      {"bar: its own redraw rate", ProgressKind::kBar, -1, false, 0, 0, 10, "1 5 9 10"},
      {"json at 0.1 s", ProgressKind::kJson, 0.1, false, 0, 0, 10, "1 5 9 10 R"},
      {"lines at 0.1 s", ProgressKind::kLines, 0.1, false, 0, 0, 10, "1 5 9 10"},
      {"json: the page before a line", ProgressKind::kJson, 0.1, false, 3, 0, 10, "1 3 L 7 10 R"},
      {"json: the page before a failure line", ProgressKind::kJson, 0.1, true, 0, 3, 10, "1 3 L 7 10 R"},
      {"json, quiet: a line not shown holds nothing", ProgressKind::kJson, 0.1, true, 3, 0, 10, "1 5 9 10 R"},
      {"json: the last page done before a failed end", ProgressKind::kJson, 0.1, false, 0, 0, 7, "1 5 7 R E"},
      {"lines: the last page done before a failed end", ProgressKind::kLines, 0.1, false, 0, 0, 7, "1 5 7 E"},
      {"bar: drawn again after a line, at once", ProgressKind::kBar, -1, false, 3, 0, 10, "1 L 4 8 10"},
      {"bar: the last page done before a failed end", ProgressKind::kBar, -1, false, 0, 0, 7, "1 5 7 E"},
      {"none: nothing but the end", ProgressKind::kNone, 0.1, false, 0, 0, 7, "E"},
  };
  for (const Case& c : cases) {
    Stream both;
    WriteReporter reporter(c.kind, c.quiet, both.file, both.file, {},
                           c.interval < 0 ? DefaultPageInterval(c.kind) : c.interval);
    for (int done = 1; done <= c.end_after; ++done) {
      reporter.PageDone(static_cast<std::uint32_t>(done - 1), done, 10, 0.03 * done);
      if (done == c.line_after) reporter.DisplayLine(" a work-area line ", false);
      if (done == c.failure_after) reporter.DisplayLine(" Err CODE =  57 ", true);
    }
    WriteOutcome outcome;
    outcome.pages_done = c.end_after;
    outcome.completed = c.end_after == 10;
    outcome.message = outcome.completed ? "The writing of flash ROM completed." : "The ACK time-out error occurred.";
    reporter.Finished(outcome, outcome.completed ? 0 : 2);
    EXPECT_EQ(Reports(both.Text()), c.reports) << c.what << "\n" << both.Text();
  }
}

// A whole write in virtual time, the board resetting after its 30th page
// of 48: the JSON pages are at least the interval apart (but the last), and
// the last page event and the result both count the 30 pages the board
// holds; the completed write's last page event is its total.
TEST(WriteReporter, AWholeWritesPageEventsKeepTheTrueCountAtAnInterval) {
  for (int reset_after : {0, 30}) {
    SCOPED_TRACE(reset_after);
    target::TargetFaults faults;
    faults.reset_after_pages = reset_after;
    testing::CliRig r(faults);
    r.dir.Write("BOARD.CFG", testing::BoardConfig());
    std::vector<testing::Page> pages;
    for (int i = 0; i < 48; ++i) pages.push_back(testing::MakePage(i));
    r.dir.Write("APP.SFL", testing::SflFile(pages));
    Stream out, err;
    constexpr double kInterval = 0.1;
    WriteReporter reporter(ProgressKind::kJson, false, out.file, err.file, {}, kInterval);
    const WriteOutcome outcome = WriteBoard(r.app, kWriteFirmware, reporter);
    reporter.Finished(outcome, WriteExitStatus(outcome, 0));

    std::vector<double> seconds;
    int last_done = -1;
    double result_pages = -1;
    const std::string text = out.Text();
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      auto e = JsonLine::Read(text.substr(start, end - start));
      ASSERT_TRUE(e);
      if (e->Text("event") == "page") {
        seconds.push_back(*e->Number("seconds"));
        last_done = static_cast<int>(*e->Number("done"));
      }
      if (e->Text("event") == "result") result_pages = *e->Number("pages");
    }
    const int held = reset_after ? reset_after : 48;
    EXPECT_EQ(outcome.completed, reset_after == 0) << outcome.message;
    EXPECT_EQ(outcome.pages_done, held);
    EXPECT_EQ(last_done, held);
    EXPECT_EQ(result_pages, held);
    EXPECT_EQ(r.board.board().flash().HighestWritten(), held - 1);
    ASSERT_GE(seconds.size(), 3u) << text;
    EXPECT_LT(seconds.size(), 24u) << "not held back: " << text;
    for (std::size_t i = 1; i + 1 < seconds.size(); ++i)
      EXPECT_GE(seconds[i] - seconds[i - 1], kInterval) << i << "\n" << text;
  }
}

}  // namespace
}  // namespace gx5t
