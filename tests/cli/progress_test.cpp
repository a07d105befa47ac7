// What gx5t write reports on its two streams: --quiet leaves out the work
// area's lines but never a failure the trap reports; the JSON result
// carries a firmware checksum only for a completed write of the firmware
// application.
#include "cli/progress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "cli/gang_events.h"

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
    WriteReporter reporter(ProgressKind::kNone, quiet, out.file, err.file, {});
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
    WriteReporter reporter(ProgressKind::kJson, false, out.file, err.file, {});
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

}  // namespace
}  // namespace gx5t
