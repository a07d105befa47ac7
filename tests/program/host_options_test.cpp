/*
 * Checks how a list of host arguments splits into recognised options, one leftover command tail
 * and an error text. An accepted list leaves the error empty, so that is checked before the drive
 * and port maps are read. The translation of host paths to drive names is tried both directly and
 * through a whole parse, against a real temporary directory.
 */
#include "program/host_options.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/test_files.h"

namespace gx5t {
namespace {

// Works on its own copy, so the host path stays usable for the calls under test. "/tmp/a/bench"
// becomes "\tmp\a\bench", which follows "C:" in the expected name.
std::string DosSeparators(std::string path) {
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

TEST(HostOptions, OptionsComeBeforeTheCommandTail) {
  HostOptions o = ParseHostOptions({"--drive", "d=/srv/img", "--port", "1=/dev/ttyUSB0", "site.cfg"});
  EXPECT_EQ(o.error, "");
  EXPECT_EQ(o.drives.at('D'), "/srv/img");
  EXPECT_EQ(o.ports.at(1), "/dev/ttyUSB0");
  EXPECT_EQ(o.tail, "site.cfg");
}

TEST(HostOptions, TheTailIsJoinedBySingleSpacesAndNotInterpreted) {
  // Two arguments and one argument holding a space can give the same tail: both "-KZX", "A.CFG"
  // and "-KZX A.CFG" do. Blanks inside an argument survive, and the leading "--" is dropped.
  struct Case {
    std::vector<std::string> args;
    const char* tail;
  } cases[] = {
      {{"-KZX", "A.CFG"}, "-KZX A.CFG"},
      {{"-k"}, "-k"},
      {{"-K "}, "-K "},  // the program reads it as not -K
      {{"-kzx"}, "-kzx"},
      {{" site.cfg"}, " site.cfg"},
      {{"-KZX A.CFG"}, "-KZX A.CFG"},
      {{"-odd.cfg"}, "-odd.cfg"},
      {{"two", "words"}, "two words"},
      {{"--", "--drive"}, "--drive"},
      {{"--", "-V", "A.CFG"}, "-V A.CFG"},
      {{}, ""},
  };
  for (const Case& c : cases) {
    HostOptions o = ParseHostOptions(c.args);
    EXPECT_EQ(o.error, "") << c.tail;
    EXPECT_EQ(o.tail, c.tail);
  }
}

TEST(HostOptions, HostOptionsAreTakenWhereverTheyStand) {
  HostOptions o = ParseHostOptions({"DEMO.CFG", "--port", "1=/dev/ttyUSB0", "--drive", "D=/srv"});
  EXPECT_EQ(o.error, "");
  EXPECT_EQ(o.tail, "DEMO.CFG");
  EXPECT_EQ(o.ports.at(1), "/dev/ttyUSB0");
  EXPECT_EQ(o.drives.at('D'), "/srv");
  // Help does not end the parse: the file name still reaches the tail.
  HostOptions help = ParseHostOptions({"A.CFG", "--help"});
  EXPECT_TRUE(help.help);
  EXPECT_EQ(help.tail, "A.CFG");
  // After "--" nothing is an option any more.
  HostOptions joined = ParseHostOptions({"--port=1=/dev/ttyUSB0", "--drive=d=/srv", "A.CFG", "--trace=t.txt"});
  // The first "=" ends the option name and the next one splits its value: "--port=1=/dev/ttyUSB0"
  // is port 1 on /dev/ttyUSB0.
  EXPECT_EQ(joined.error, "");
  EXPECT_EQ(joined.ports.at(1), "/dev/ttyUSB0");
  EXPECT_EQ(joined.drives.at('D'), "/srv");
  EXPECT_EQ(joined.trace, "t.txt");
  HostOptions ended = ParseHostOptions({"--port", "2=/dev/ttyUSB1", "--", "--port", "A.CFG"});
  EXPECT_EQ(ended.ports.size(), 1u);
  EXPECT_EQ(ended.tail, "--port A.CFG");
}

TEST(HostOptions, UnknownOptionsAreRefused) {
  // The message repeats the argument whole, "=A.CFG" included, whether it stands before or after
  // the file name.
  for (const char* option : {"--verbose", "-V", "-v", "-", "--ports", "-KX", "-K2", "--config=A.CFG"}) {
    for (const auto& args : {std::vector<std::string>{"DEMO.CFG", option}, std::vector<std::string>{option, "DEMO.CFG"}})
      EXPECT_EQ(ParseHostOptions(args).error, std::string("unknown option ") + option) << args[0] << " " << args[1];
  }
}

TEST(HostOptions, AnAbsoluteHostPathNamesItsFileOnItsDrive) {
  testing::TempDir dir;
  dir.Write("bench/DEMO.CFG", "x");
  // Resolved first, so the expected names hold no symbolic link even if the temporary directory is
  // reached through one.
  std::string bench = (std::filesystem::canonical(dir.path()) / "bench").string();
  std::string error;
  // On C:, the host root, unless a deeper mapping holds the file.
  EXPECT_EQ(DosNameForHostPath(bench + "/DEMO.CFG", {}, &error), "C:" + DosSeparators(bench) + "\\DEMO.CFG");
  EXPECT_EQ(DosNameForHostPath(bench + "/DEMO.CFG", {{'D', bench}}, &error), "D:\\DEMO.CFG");
  EXPECT_EQ(DosNameForHostPath(bench + "/../bench/./DEMO.CFG", {{'D', bench}}, &error), "D:\\DEMO.CFG");
  EXPECT_EQ(ParseHostOptions({"--drive", "E=" + bench, bench + "/DEMO.CFG"}).tail, "E:\\DEMO.CFG");
  // With C: mapped elsewhere, a file on no drive is refused with a reason.
  HostOptions o = ParseHostOptions({"--drive", "C=" + bench, "/etc/DEMO.CFG"});
  EXPECT_NE(o.error.find("/etc/DEMO.CFG is on no drive"), std::string::npos) << o.error;
}

TEST(HostOptions, HelpSaysHowToLeaveAndWhichDeviceEachPortIs) {
  std::string help = HostHelp({"/dev/ttyUSB0", "/dev/ttyS1", "/dev/ttyS2", "/dev/ttyS3"});
  EXPECT_NE(help.find("Ctrl-C leaves"), std::string::npos);
  EXPECT_NE(help.find("  COM1 = /dev/ttyUSB0\n"), std::string::npos);
  EXPECT_NE(help.find("  COM4 = /dev/ttyS3\n"), std::string::npos);
}

TEST(HostOptions, MalformedOptionsAreRefusedWithAReason) {
  // In order: no value, two drive letters, a digit as drive, an empty directory, a port above the
  // four, and a port without a device.
  for (auto args : std::vector<std::vector<std::string>>{
           {"--drive"}, {"--drive", "DD=/x"}, {"--drive", "1=/x"}, {"--drive", "C="}, {"--port", "5=/dev/x"},
           {"--port", "1"}}) {
    EXPECT_NE(ParseHostOptions(args).error, "") << args[0] << " " << (args.size() > 1 ? args[1] : "");
  }
}

}  // namespace
}  // namespace gx5t
