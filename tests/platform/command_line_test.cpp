/*
 * Checks the command line parser by giving it word lists and comparing a one-line rendering of the
 * result with the expected text. One option table serves all the tests, so a change to it can
 * alter which abbreviations and short forms are accepted.
 */
#include "platform/command_line.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace gx5t {
namespace {

// port and progress share their first letter on purpose: --p fits both and is refused, while
// --prog fits only progress.
const std::vector<OptionSpec> kSpecs = {
    {"port", true}, {"progress", true}, {"quiet", false}, {"help", false, 'h'}, {"log", true}};

// An error hides whatever was parsed beside it. Options come before the bar and operands after it,
// so their order relative to each other is lost.
std::string Shown(const CommandLine& line) {
  if (!line.error.empty()) return "error: " + line.error;
  std::string text;
  for (const GivenOption& o : line.options) text += o.name + "=" + o.value + " ";
  text += "|";
  for (const std::string& w : line.operands) text += " " + w;
  return text;
}

TEST(CommandLine, EveryFormOfTheHostSyntaxIsReadAndEveryMistakeNamed) {
  struct Case {
    std::vector<std::string> args;
    const char* shown;
  } cases[] = {
      {{"--port", "1=/dev/x", "A.CFG"}, "port=1=/dev/x | A.CFG"},
      {{"--port=1=/dev/x", "A.CFG"}, "port=1=/dev/x | A.CFG"},
      {{"A.CFG", "--quiet", "B", "-h"}, "quiet= help= | A.CFG B"},
      {{"--prog", "json", "A.CFG"}, "progress=json | A.CFG"},  // a unique prefix
      {{"--port", "1=a", "--port", "2=b"}, "port=1=a port=2=b |"},
      {{"--", "--quiet", "-h"}, "| --quiet -h"},
      {{"-", "A.CFG"}, "| - A.CFG"},
      {{"--port=", "A.CFG"}, "port= | A.CFG"},
      {{"--verbose", "A.CFG"}, "error: unknown option --verbose"},
      {{"--p=1", "A.CFG"}, "error: unknown option --p=1"},  // port or progress
      {{"-x"}, "error: unknown option -x"},
      {{"-hx"}, "error: unknown option -hx"},
      {{"A.CFG", "--log"}, "error: --log needs a value"},
      {{"--quiet=yes"}, "error: --quiet takes no value"},
  };
  for (const Case& c : cases) {
    std::string args;
    for (const std::string& a : c.args) args += a + " ";
    EXPECT_EQ(Shown(ParseCommandLine(c.args, kSpecs)), c.shown) << args;
  }
  // The same line read twice reads the same: nothing is left over from the first.
  EXPECT_EQ(Shown(ParseCommandLine({"-h", "A"}, kSpecs)), "help= | A");
  EXPECT_EQ(Shown(ParseCommandLine({"-h", "A"}, kSpecs)), "help= | A");
}

TEST(CommandLine, OptionsAfterOperandsCountWhateverTheEnvironmentAsks) {
  // GNU getopt stops at the first operand when this is set, which would leave --quiet as an
  // operand.
  setenv("POSIXLY_CORRECT", "1", 1);
  const CommandLine line = ParseCommandLine({"A.CFG", "--quiet"}, kSpecs);
  unsetenv("POSIXLY_CORRECT");
  EXPECT_EQ(Shown(line), "quiet= | A.CFG");
}

TEST(CommandLine, WordsNamedAsOperandsStayWordsUntilTheEnd) {
  auto dash_k = [](const std::string& w) { return w == "-K" || w == "-KZX"; };
  const CommandLine line = ParseCommandLine({"-KZX", "--quiet", "-K", "--", "-K"}, kSpecs, dash_k);
  EXPECT_EQ(Shown(line), "quiet= | -KZX -K -K");
  // The -K after the -- is the third operand but is not counted here.
  EXPECT_EQ(line.operands_before_end, 2u);
  EXPECT_EQ(ParseCommandLine({"-KX"}, kSpecs, dash_k).error, "unknown option -KX");
}

}  // namespace
}  // namespace gx5t
