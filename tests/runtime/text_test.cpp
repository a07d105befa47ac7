#include "runtime/text.h"

#include <gtest/gtest.h>

namespace gx5t {
namespace {

// A dot fourth from the end marks an extension to replace; otherwise one is appended, so "A.CF",
// with its dot third from the end, becomes "A.CF.CFG".
TEST(DefaultExtension, FollowsTheFourthFromLastRule) {
  struct Case {
    const char* typed;
    const char* expected;
  } cases[] = {
      {"ABC", "ABC.CFG"}, {"abc.txt", "abc.CFG"}, {"A.CF", "A.CF.CFG"}, {"", ".CFG"}, {"ABCD", "ABCD.CFG"},
  };
  for (const Case& c : cases) EXPECT_EQ(WithDefaultExtension(c.typed, "CFG", ".CFG"), c.expected) << c.typed;
}

TEST(LenientHex, StopsAtTheFirstNonDigit) {
  EXPECT_EQ(LenientHex("1ffff"), 0x1FFFFu);
  EXPECT_EQ(LenientHex("7FZ9"), 0x7Fu);
  EXPECT_EQ(LenientHex(""), 0u);
  EXPECT_EQ(LenientHex("G1"), 0u);
  // Five hex digits cut to four keep the low ones.
  EXPECT_EQ(HexDigits(0x10000, 4), "0000");
  EXPECT_EQ(HexDigits(0x3F, 4), "003F");
}

// The tab and the byte E4h stay.
TEST(Text, UpperCasesOnlyAToZAndTrimsOnlySpaces) {
  EXPECT_EQ(Normalise("  com_port=\xe4\t "), "COM_PORT=\xe4\t");
}

}  // namespace
}  // namespace gx5t
