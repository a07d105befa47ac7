/*
 * Feeds argument lists to ParseTargetOptions and checks the fields it returns. The first test
 * gives the fault options in one list and follows each into the board's fault settings; the second
 * covers the empty command line and lists that have to be refused. A refusal comes back as text in
 * error, which is empty on success.
 */
#include "target/target_options.h"

#include <gtest/gtest.h>

namespace gx5t::target {
namespace {

TEST(ParseTargetOptions, EveryFaultSettingReachesTheBoard) {
  TargetOptions o = ParseTargetOptions(
      {"--speed", "115200", "--flash-out", "f.bin", "--verbose", "--silent", "--turnaround", "0.001",
       "--boot-time", "2.5", "--echo-delay", "0.1", "--ack-delay", "0.9", "--checksum-delay", "0.45", "--noise",
       "3", "--drop-byte", "5,138", "--drop-byte", "7", "--nak-frames", "1", "--nak-commands", "2",
       "--wrong-checksums", "3", "--wrong-checksum-bytes", "high", "--reset-after-pages", "4"});
  EXPECT_EQ(o.error, "");
  EXPECT_EQ(o.speed, 115200u);
  EXPECT_EQ(o.flash_out, "f.bin");
  EXPECT_TRUE(o.verbose);
  const TargetFaults& f = o.faults;
  EXPECT_TRUE(f.silent);
  EXPECT_DOUBLE_EQ(f.turnaround, 0.001);
  EXPECT_DOUBLE_EQ(f.boot_time, 2.5);
  EXPECT_DOUBLE_EQ(f.echo_delay, 0.1);
  EXPECT_DOUBLE_EQ(f.ack_delay, 0.9);
  EXPECT_DOUBLE_EQ(f.checksum_delay, 0.45);
  EXPECT_EQ(f.noise, 3);
  // The comma list and the repeated option add up in one ordered set: 5,138 and then 7 give 5, 7
  // and 138.
  EXPECT_EQ(f.drop_bytes, (std::set<long>{5, 7, 138}));
  EXPECT_EQ(f.nak_frames, 1);
  EXPECT_EQ(f.nak_commands, 2);
  EXPECT_EQ(f.wrong_checksums, 3);
  // The list asks for high because low is the default, so an ignored option would show here.
  EXPECT_EQ(f.wrong_checksum_bytes, WrongChecksumBytes::kHigh);
  EXPECT_EQ(f.reset_after_pages, 4);
}

TEST(ParseTargetOptions, DefaultsAndRefusals) {
  TargetOptions plain = ParseTargetOptions({});
  EXPECT_EQ(plain.error, "");
  EXPECT_EQ(plain.speed, 115200u);
  EXPECT_EQ(plain.flash_out, "");
  EXPECT_EQ(plain.faults.wrong_checksum_bytes, WrongChecksumBytes::kLow);
  EXPECT_EQ(ParseTargetOptions({"--wrong-checksum-bytes", "both"}).faults.wrong_checksum_bytes, WrongChecksumBytes::kBoth);
  EXPECT_TRUE(ParseTargetOptions({"--help"}).help);
  EXPECT_TRUE(ParseTargetOptions({"--version"}).version);
  EXPECT_FALSE(plain.version);
  for (std::vector<std::string> bad : std::vector<std::vector<std::string>>{
           {"--speed", "0"}, {"--speed", "fast"}, {"--speed"}, {"--noise", "-1"}, {"--ack-delay", "soon"},
           {"--ack-delay", "-0.5"}, {"--drop-byte", "0"}, {"--drop-byte", "5,x"}, {"--flash-out", ""}, {"--wrong-checksum-bytes", "middle"}, {"--wrong-checksum-bytes"},
           {"--frobnicate"}}) {
    // Only a non-empty error is required, not its wording. Rows such as --speed alone have no
    // second element, so bad[1] is read only after the size check.
    EXPECT_NE(ParseTargetOptions(bad).error, "") << bad[0] << (bad.size() > 1 ? " " + bad[1] : "");
  }
}

}  // namespace
}  // namespace gx5t::target
