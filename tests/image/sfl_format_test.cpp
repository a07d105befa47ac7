/*
 * Checks the one-line text form of a 128-byte page and the five-character marker at which reading
 * an image stops. Formatted lines go back through two readers with different rules: a lenient one
 * that makes a value of whatever it is handed, and a strict one that sorts a line into page, text,
 * stop marker or not a page and says what is wrong with it. The marker is derived from a last
 * address in hex, so the tests cover the arithmetic, the texts that count as an address, and the
 * path from the configuration to the application object.
 */
#include "image/sfl_format.h"

#include <gtest/gtest.h>

#include "image_fixtures.h"
#include "runtime/text.h"
#include "support/test_rig.h"

namespace gx5t {
namespace {

using testing::PageWith;

TEST(SflPageLine, FormatsNumberAndBytesInUpperCaseDigits) {
  PageBytes bytes;
  bytes.fill(0xFF);
  bytes[0] = 0x02;
  bytes[1] = 0x00;
  bytes[127] = 0xAB;
  const std::string line = FormatPageLine(0x0123, bytes);
  // A line is "+", four digits, ":" and two digits for each of 128 bytes: 6 + 256 = 262
  // characters. Byte i starts at index 6 + 2 * i, which puts byte 127 at 260.
  EXPECT_EQ(line.size(), kPageLineLength);
  EXPECT_EQ(line.substr(0, 12), "+0123:0200FF");
  EXPECT_EQ(line.substr(260), "AB");
  // A page number of five digits keeps its low four.
  EXPECT_EQ(FormatPageLine(0x1ABCD, bytes).substr(0, 6), "+ABCD:");
}

TEST(SflPageLine, ParsesWhatItFormats) {
  PageBytes bytes;
  // The factor 7 is odd, so the 128 values stay distinct after wrapping at 256, and a swapped,
  // shifted or repeated byte breaks the comparison.
  for (int i = 0; i < kPageSize; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 7 + 3);
  const SflPage page = ParsePageLine(FormatPageLine(0xBEEF, bytes));
  EXPECT_EQ(page.page, 0xBEEF);
  EXPECT_EQ(page.bytes, bytes);
}

// Each pair is decoded by itself: its digits count up to the first character that is not one, and
// a pair without a leading digit gives 0. "HELLO" thus has the page pairs "EL" = 0E and "LO" = 00,
// and no exception is thrown.
TEST(SflPageLine, ReadsPairsLeniently) {
  // The first 12 characters are "+0012:3456FF", three whole pairs; cutting at 11 leaves a single F
  // for byte 2.
  const std::string full = PageWith(0x0012, {{0, {0x34, 0x56}}});
  struct Case {
    const char* name;
    std::string line;
    int page;
    std::vector<std::pair<int, int>> bytes;  // index, value
  } cases[] = {
      {"lower case and blanks read as upper case trimmed",
       "  +00ab:" + std::string("c0ffee") + std::string(250, 'f') + "  ", 0x00AB, {{0, 0xC0}, {1, 0xFF}, {2, 0xEE}, {127, 0xFF}}},
      {"a short line reads 0 for every missing pair", full.substr(0, 12), 0x0012, {{0, 0x34}, {2, 0xFF}, {3, 0}, {127, 0}}},
      {"a pair cut by the line end reads its one digit", full.substr(0, 11), 0x0012, {{2, 0xF}, {3, 0}}},
      {"a pair beginning with another character reads 0", "+0012:G1" + full.substr(8), 0x0012, {{0, 0}, {1, 0x56}}},
      {"a digit followed by another character reads as that digit", "+0012:3Z" + full.substr(8), 0x0012, {{0, 3}}},
      {"page number bytes follow the same rule; position 6 is not examined", "+1G23X" + full.substr(6), 0x0123,
       {{0, 0x34}}},
      {"a text line reads by the same rule", "HELLO", 0x0E00, {{0, 0}, {127, 0}}},
  };
  for (const Case& c : cases) {
    const SflPage page = ParsePageLine(c.line);
    EXPECT_EQ(page.page, c.page) << c.name;
    for (auto [index, value] : c.bytes) EXPECT_EQ(page.bytes.at(static_cast<std::size_t>(index)), value) << c.name << " byte " << index;
  }
}

TEST(SflPageLine, FieldReadersUseTheWritersPositions) {
  const std::string line = PageWith(0x03F0, {{0, {0x11}}, {127, {0x99}}});
  EXPECT_EQ(PageLineByte(line, 0), 0x11);
  EXPECT_EQ(PageLineByte(line, 1), 0xFF);
  EXPECT_EQ(PageLineByte(line, 127), 0x99);
  EXPECT_EQ(PageLineNumberByte(line, 0), 0x03);
  EXPECT_EQ(PageLineNumberByte(line, 1), 0xF0);
  EXPECT_EQ(PageLineNumber(line), 0x03F0u);
  // The page number compared with the start page is positions 2-5 read as
  // one number: it stops at the first non-digit, unlike the two bytes.
  EXPECT_EQ(PageLineNumber("+1G23:"), 0x1u);
  // Fields past the end of the line read as 0 instead of throwing.
  EXPECT_EQ(PageLineNumber("+"), 0u);
  EXPECT_EQ(PageLineNumberByte("+", 1), 0);
  EXPECT_EQ(PageLineByte("+0000:", 127), 0);
}

// The marker is compared with the first five characters after trimming, before the length is
// judged: "+0400:00" stops the reading although it has only 8 characters.
TEST(ImageLine, TheWriterTakesWholePageLinesAndRefusesTheRest) {
  const std::string page = PageWith(0x0012, {{0, {0x34, 0x56}}});
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  // Writing by index keeps a NUL inside the string. The replace(150, ...) in the table counts from
  // 0, hence position 151 in its message.
  auto with = [&](std::size_t pos, char c) {  // pos 1-based
    std::string s = page;
    s[pos - 1] = c;
    return s;
  };
  struct Case {
    const char* name;
    std::string raw;
    ImageLineKind kind;
    const char* problem;
  } cases[] = {
      {"a page line", page, ImageLineKind::kPage, ""},
      {"lower-case digits and surrounding blanks", "  " + lower(page) + "   ", ImageLineKind::kPage, ""},
      {"any character at position 6", with(6, '#'), ImageLineKind::kPage, ""},
      {"a text line", "; made from app.hex", ImageLineKind::kText, ""},
      {"an empty line", "", ImageLineKind::kText, ""},
      {"a blank line", "     ", ImageLineKind::kText, ""},
      {"the stop marker, whatever follows it", "+0400:00", ImageLineKind::kStop, ""},
      {"the stop marker in lower case", " +0400" + lower(page.substr(5)), ImageLineKind::kStop, ""},
      {"a lone +", "+", ImageLineKind::kNotAPage, "1 character, not 262"},
      {"one character short", page.substr(0, 261), ImageLineKind::kNotAPage, "261 characters, not 262"},
      {"one character over", page + "0", ImageLineKind::kNotAPage, "263 characters, not 262"},
      {"a blank inside", with(100, ' '), ImageLineKind::kNotAPage, "byte 20h at position 100 is no hex digit"},
      {"a NUL byte", with(7, '\0'), ImageLineKind::kNotAPage, "byte 00h at position 7 is no hex digit"},
      {"a byte above 7Fh", with(8, '\xB0'), ImageLineKind::kNotAPage, "byte B0h at position 8 is no hex digit"},
      {"a letter in the page number", with(2, 'G'), ImageLineKind::kNotAPage, "\"G\" at position 2 is no hex digit"},
      {"the first bad position is named", with(200, 'Q').replace(150, 1, "R"), ImageLineKind::kNotAPage,
       "\"R\" at position 151 is no hex digit"},
      {"positions count the leading blanks", "    " + with(5, '.'), ImageLineKind::kNotAPage,
       "\".\" at position 9 is no hex digit"},
  };
  for (const Case& c : cases) {
    const ImageLine read = ReadImageLine(c.raw, "+0400");
    EXPECT_EQ(read.kind, c.kind) << c.name;
    EXPECT_EQ(read.problem, c.problem) << c.name;
    // The kPage rows spell the same page in different ways, so one set of expected values serves
    // them.
    if (c.kind != ImageLineKind::kPage) continue;
    // Every byte is the exact digit pair, as the lenient reader reads it too.
    EXPECT_EQ(read.page.page, 0x0012) << c.name;
    EXPECT_EQ(read.page.bytes[0], 0x34) << c.name;
    EXPECT_EQ(read.page.bytes[1], 0x56) << c.name;
    EXPECT_EQ(read.page.bytes, ParsePageLine(c.raw).bytes) << c.name;
  }
  // Read without a stop marker (gx5t info, gx5t export): no line stops the
  // reading, an empty one neither.
  EXPECT_EQ(ReadImageLine("", "").kind, ImageLineKind::kText);
  // Every line begins with an empty string, so an empty marker must mean no marker, not a prefix
  // that matches.
  EXPECT_EQ(ReadImageLine(page, "").kind, ImageLineKind::kPage);
}

// The page is the address divided by 128, and the marker is the next page in four digits: 1FFFF /
// 80h = 3FF gives +0400. 7FFFFF lies in page FFFF, so the next number, 10000, keeps only 0000.
// Reading stops at a non-digit: 3FFG counts as 3FF, page 7, marker +0008.
TEST(SflStopMarker, IsThePageAfterTheLastAddress) {
  struct Case {
    const char* address;
    const char* marker;
  } cases[] = {
      {"FFFF", "+0200"},  {"1FFFF", "+0400"}, {"", "+0001"},      {"7FFFFF", "+0000"}, {"7F", "+0001"},
      {"80", "+0002"},    {"1fff", "+0040"},  {"ZZ", "+0001"},    {"3FFG", "+0008"},
      // Signed 32-bit: -1 / 128 has integer part 0.
      {"FFFFFFFF", "+0001"},
  };
  for (const Case& c : cases) EXPECT_EQ(StopMarkerFor(c.address), c.marker) << c.address;
}

// Only a text that gives the marker of the page the operator named is a
// last address.
TEST(SflStopMarker, OnlyHexDigitsUpToPageFFFEAreALastAddress) {
  // 7FFF7F is the last byte of page FFFE, with marker +FFFF; one address further the marker would
  // wrap to +0000. The last row has 1FFFF in its low 32 bits, so a check on a truncated value
  // would wrongly take it.
  struct Case {
    const char* address;
    bool taken;
  } cases[] = {
      {"1FFFF", true},   {"1ffff", true},    {"0", true},          {"7FFF7F", true},  {"00000007FFF7F", true},
      {"", false},       {" 1FFFF", false},  {"1FFFF ", false},    {"0x1FFFF", false}, {"1F FFF", false},
      {"ZZ", false},     {"3FFG", false},    {"7FFF80", false},    {"7FFFFF", false},  {"2000000", false},
      {"FFFFFFFF", false}, {"1000000000001FFFF", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsLastAddress(c.address), c.taken) << c.address;
}

TEST(SflStopMarker, ComesFromTheFlashWritingLastAddress) {
  testing::Rig rig;
  rig.app.Config.SetKeys();
  rig.app.Config.SetConfigValue(kRowFlashWritingLastAddress, "1FFFF");
  // This row differs from the last address on purpose: FFFF would give +0200, so +0400 shows which
  // row was used.
  rig.app.Config.SetConfigValue(kRowIndividualDataStartPage, "FFFF");
  ComputeStopMarker(rig.app);
  EXPECT_EQ(rig.app.SflStopMarker, "+0400");
}

}  // namespace
}  // namespace gx5t
