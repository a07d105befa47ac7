/*
 * Checks that ParseHostOptions keeps the leading options for itself, passes the rest on as the
 * tail, and reports a bad option in `error`.
 */
#include "shell/host_options.h"

#include <gtest/gtest.h>

namespace gx5t {
namespace {

TEST(HostOptions, OptionsComeBeforeTheCommandTail) {
  HostOptions o = ParseHostOptions({"--drive", "d=/srv/img", "--port", "1=/dev/ttyUSB0", "site.cfg"});
  EXPECT_EQ(o.error, "");
  // The drive was given as a small d and is found under D.
  EXPECT_EQ(o.drives.at('D'), "/srv/img");
  EXPECT_EQ(o.ports.at(1), "/dev/ttyUSB0");
  EXPECT_EQ(o.tail, "site.cfg");
}

TEST(HostOptions, TheTailIsJoinedBySingleSpacesAndNotInterpreted) {
  // An unknown word with a dash starts the tail instead of being refused.
  EXPECT_EQ(ParseHostOptions({"-KZX", "A.CFG"}).tail, "-KZX A.CFG");
  EXPECT_EQ(ParseHostOptions({"A.CFG", "--help"}).tail, "A.CFG --help");
  EXPECT_FALSE(ParseHostOptions({"A.CFG", "--help"}).help);
  // The `--` ends the options and is itself dropped.
  EXPECT_EQ(ParseHostOptions({"--", "--drive"}).tail, "--drive");
  EXPECT_EQ(ParseHostOptions({}).tail, "");
}

TEST(HostOptions, MalformedOptionsAreRefusedWithAReason) {
  for (auto args : std::vector<std::vector<std::string>>{
           {"--drive"}, {"--drive", "DD=/x"}, {"--drive", "1=/x"}, {"--drive", "C="}, {"--port", "5=/dev/x"},
           {"--port", "1"}}) {
    EXPECT_NE(ParseHostOptions(args).error, "") << args[0] << " " << (args.size() > 1 ? args[1] : "");
  }
}

}  // namespace
}  // namespace gx5t
