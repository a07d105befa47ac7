// The pieces of the subcommands' output: JSON text,
// the log line, the option taking (the progress interval too), the gaps of an image.
#include <gtest/gtest.h>

#include "cli/image_scan.h"
#include "cli/json.h"
#include "cli/subcommands.h"
#include "cli/write_command.h"

namespace gx5t {
namespace {

TEST(Json, StringsAreEscapedSoEveryLineIsValidWhateverTheBytes) {
  EXPECT_EQ(JsonString("C:\\SFL\\\"A\".SFL"), "\"C:\\\\SFL\\\\\\\"A\\\".SFL\"");
  EXPECT_EQ(JsonString(std::string("\x1b\n\xB0", 3)), "\"\\u001b\\u000a\\u00b0\"");
  // Fields keep the order of the calls, and a Number has six decimals, so 1.5 reads 1.500000.
  EXPECT_EQ(JsonObject().Text("a", "b").Integer("n", -3).Null("z").Number("s", 1.5).str(),
            "{\"a\":\"b\",\"n\":-3,\"z\":null,\"s\":1.500000}");
}

TEST(WriteCommandLine, OptionsStandAnywhereAndTheRestGoesToTheHostOptions) {
  WriteCommand c = ParseWriteCommand({"--port", "1=/dev/pts/3", "BOARD.CFG", "--mode", "all", "--progress=json",
                                      "--log", "boards.jsonl", "--quiet", "--trace", "t.txt"});
  EXPECT_EQ(c.error, "");
  // The word all is stored as the number 1.
  EXPECT_EQ(c.mode, 1);
  EXPECT_EQ(c.progress, ProgressKind::kJson);
  EXPECT_TRUE(c.quiet);
  EXPECT_EQ(c.log, "boards.jsonl");
  EXPECT_EQ(c.trace, "t.txt");
  EXPECT_EQ(c.host.ports.at(1), "/dev/pts/3");
  // Once the options and their values are taken out, only the configuration name is left for the
  // tail.
  EXPECT_EQ(c.host.tail, "BOARD.CFG");
  // strtod alone would accept inf and 0x10, and would read 0.5s as 0.5 by stopping at the s, so
  // the interval needs stricter checks than a plain conversion.
  struct Bad {
    std::vector<std::string> args;
    const char* error;
  } bad[] = {
      {{"--mode", "fast", "A.CFG"}, "--mode fast: app, all or individual"},
      {{"--progress", "dots", "A.CFG"}, "--progress dots: bar, lines, json or none"},
      {{"A.CFG", "--log"}, "--log needs a value"},
      {{"--progress-interval", "-1", "A.CFG"}, "--progress-interval -1: a number of seconds, 0 or more"},
      {{"--progress-interval", "inf", "A.CFG"}, "--progress-interval inf: a number of seconds, 0 or more"},
      {{"--progress-interval", "0x10", "A.CFG"}, "--progress-interval 0x10: a number of seconds, 0 or more"},
      {{"--progress-interval", "0.5s", "A.CFG"}, "--progress-interval 0.5s: a number of seconds, 0 or more"},
      {{"--progress-interval", ".", "A.CFG"}, "--progress-interval .: a number of seconds, 0 or more"},
  };
  for (const Bad& b : bad) EXPECT_EQ(ParseWriteCommand(b.args).error, b.error);
}

// Without --progress-interval each kind keeps its own rate: the bar its
// redraw interval, lines and json every page, as scripts expect.
TEST(WriteCommandLine, TheProgressIntervalIsTheOneAskedOrTheKindsOwn) {
  struct Case {
    std::vector<std::string> args;
    double interval;
  } cases[] = {
      {{"--progress", "json", "A.CFG"}, 0},
      {{"--progress", "lines", "A.CFG"}, 0},
      {{"--progress", "bar", "A.CFG"}, 0.1},
      {{"--progress", "json", "--progress-interval", "0.25", "A.CFG"}, 0.25},
      {{"--progress", "bar", "--progress-interval=0", "A.CFG"}, 0},
      {{"--progress-interval", "2.", "--progress", "lines", "A.CFG"}, 2},
  };
  for (const Case& c : cases) {
    const WriteCommand command = ParseWriteCommand(c.args);
    EXPECT_EQ(command.error, "") << testing::PrintToString(c.args);
    // An interval of 0 asked for with the bar must give 0 and not the bar's own 0.1, so a given
    // zero has to stay distinct from no option at all.
    EXPECT_DOUBLE_EQ(PageInterval(command), c.interval) << testing::PrintToString(c.args);
  }
}

TEST(ImageScan, GapsAreTheMissingRunsBetweenTheLowestAndTheHighestPage) {
  EXPECT_EQ(PageGaps({0, 1, 2, 3}), std::vector<std::string>{});
  // Order and repeats do not matter: the distinct pages 0, 1, 2, 5 and 9 leave 3 to 4 and 6 to 8
  // missing, written as four hex digits each.
  EXPECT_EQ(PageGaps({5, 0, 1, 2, 9, 9}), (std::vector<std::string>{"0003-0004", "0006-0008"}));
  // A gap of a single page is written as one number, not as a range.
  EXPECT_EQ(PageGaps({0x10, 0x12}), std::vector<std::string>{"0011"});
}

}  // namespace
}  // namespace gx5t
