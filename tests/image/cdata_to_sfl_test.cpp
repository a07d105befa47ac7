#include "image/cdata_to_sfl.h"

#include <gtest/gtest.h>

#include "image/conversion_files.h"
#include "image_fixtures.h"
#include "platform/failure.h"

namespace gx5t {
namespace {

// n literals "0X.." with the values first, first+1, ... joined by ", ".
std::string Literals(int first, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += (i ? ", 0x" : "0x") + HexDigits(static_cast<std::uint32_t>(first + i), 2);
  return s;
}

// The page line of a table: heading text, then the given byte texts, "FF" for the rest.
std::string PageLine(const std::string& heading, const std::vector<std::string>& texts) {
  std::string line = heading;
  for (int i = 0; i < kPageSize; ++i) line += static_cast<std::size_t>(i) < texts.size() ? texts[static_cast<std::size_t>(i)] : "FF";
  return line;
}
std::vector<std::string> Texts(int first, int n) {
  std::vector<std::string> t;
  for (int i = 0; i < n; ++i) t.push_back(HexDigits(static_cast<std::uint32_t>(first + i), 2));
  return t;
}

// Every line the converter writes: pages as they stand, text lines as "T " + text.
std::vector<std::string> Convert(const std::vector<std::string>& input) {
  testing::SflLines out;
  CDataToSflConverter converter(out);
  for (const std::string& line : input)
    if (!converter.FeedLine(line)) break;
  converter.Finish();
  return out.lines;
}

TEST(CDataToSfl, FindsPrefixAndTakesByteTexts) {
  EXPECT_EQ(FindHexPrefix("AB 0X12 0X34"), 4u);
  EXPECT_EQ(FindHexPrefix("0X"), 1u);
  EXPECT_EQ(FindHexPrefix("NONE"), 0u);
  struct Case {
    const char* line;
    const char* text;
    const char* rest;
  } cases[] = {
      {"0X12, 0X34", "12", ", 0X34"},
      {"0X12", "12", ""},
      {"0X1, 0X22};", "1,", " 0X22};"},  // one digit: the digit and the separator
      {"// ABC", "/ ", "ABC"},           // no 0X: what follows the first character
      {"END", "ND", ""},
      {"0XZZ;", "ZZ", ";"},  // copied, not checked
  };
  for (const Case& c : cases) {
    std::string_view line = c.line;
    EXPECT_EQ(NextByteText(line), c.text) << c.line;
    EXPECT_EQ(line, c.rest) << c.line;
  }
}

// The heading places the table exactly where the program finds it, or is
// refused: a page rounded from the address, or taken from the array size,
// would write the data over another page (page 0 is the firmware's first).
TEST(CDataToSfl, HeadingPlacesTheTableAtItsAddressOrIsRefused) {
  struct Case {
    const char* heading;
    const char* text;  // nullptr: refused with code 13
  } cases[] = {
      {"BYTE _ROM DATA[] = { // 0X1F800", "+03F0:"},  // the address in a comment
      {"BYTE _ROM ID[] = { /* 0X02000 */", "+0040:"},
      {"BYTE _ROM D[] = { // AT 0X1F80", "+003F:"},
      {"BYTE _ROM A 0X800", "+0010:"},
      {"BYTE _ROM A @ 0X1F800 = {", "+03F0:"},
      {"BYTE _ROM ID[] @ 0X0001F800 = {", "+03F0:"},  // leading zeros
      {"BYTE _ROM ID[0X04] @ 0X1F800 = {", "+03F0:"},  // the array size is no address
      {"BYTE _ROM ID[0X04] = { // 0X1F800", "+03F0:"},
      {"BYTE _ROM ID[] @0X1F800UL = {", "+03F0:"},
      {"BYTE _ROM ID[] = { // 0X1F800-0X1F87F", "+03F0:"},
      {"BYTE _ROM ID[] @ 0X1F800 = { // 0X2000", "+03F0:"},  // @ wins
      {"BYTE _ROM ID[] = { 0X00, 0X01 }; // 0X2000", "+0040:"},  // literals after { are data
      {"BYTE _ROM A 0X7FFF80", "+FFFF:"},
      {"BYTE _ROM A @ 0X1F840 = {", nullptr},  // 64 bytes into page 03F0
      {"BYTE _ROM A @ 0X1F8C0 = {", nullptr},
      {"BYTE _ROM A @ 0X1F801 = {", nullptr},
      {"BYTE _ROM A = {", nullptr},  // no address
      {"BYTE _ROM ID[0X04] = {", nullptr},
      {"BYTE _ROM ID[4] @ 129024 = {", nullptr},  // decimal
      {"BYTE _ROM ID[] @ ID_ADDRESS = { // 0X1F800", nullptr},
      {"BYTE _ROM ID[] = { 0X00, 0X01 };", nullptr},
      {"BYTE _ROM A 0X1F8001234", nullptr},  // beyond page FFFF
      {"BYTE _ROM A 0X800000", nullptr},
      {"BYTE _ROM A 0XFFFFF", nullptr},
      {"BYTE _ROM A 0X", nullptr},
      {"BYTE _ROM A // 0X1F8G0", nullptr},
      {"BYTE _ROM A // 0X1F800G", nullptr},
  };
  for (const Case& c : cases) {
    if (c.text != nullptr) {
      EXPECT_EQ(ParseTableHeading(c.heading), c.text) << c.heading;
      continue;
    }
    try {
      ParseTableHeading(c.heading);
      ADD_FAILURE() << c.heading << ": not refused";
    } catch (const RefusedLine& refused) {
      EXPECT_EQ(refused.code, kBadInputData) << c.heading;
    }
  }
}

TEST(CDataToSfl, EachTableBecomesOnePageLine) {
  const std::string heading = "BYTE _ROM DATA[] = { // 0X1F800";
  struct Case {
    const char* name;
    std::vector<std::string> input;
    std::vector<std::string> expected;
  } cases[] = {
      {"two lines of 64 literals, the second ending in };",
       {"byte _rom data[] = { // 0x1f800", Literals(0, 64) + ",", Literals(64, 64) + "};"},
       {"T " + heading, PageLine("+03F0:", Texts(0, 128))}},
      {"16 literals leave 112 FF", {heading, Literals(0xA0, 16) + "};"}, {"T " + heading, PageLine("+03F0:", Texts(0xA0, 16))}},
      {"a heading at the end of the file gives 128 FF", {heading}, {"T " + heading, PageLine("+03F0:", {})}},
      {"literals on the heading line are not read", {heading + " 0X11, 0X22", "0X33};"},
       {"T " + heading + " 0X11, 0X22", PageLine("+03F0:", {"33"})}},
      {"two tables, the second from FF again",
       {heading, Literals(1, 4) + ",", Literals(5, 2) + ";", "BYTE _ROM B = { // 0X100", "0X77};"},
       {"T " + heading, PageLine("+03F0:", Texts(1, 6)), "T BYTE _ROM B = { // 0X100", PageLine("+0002:", {"77"})}},
      {"comments pass where they stand; other lines outside tables are dropped",
       {"// before", "#include <x.h>", "", "unsigned char x;", heading, "0X01};", "// between", "  // after  "},
       {"T // BEFORE", "T " + heading, PageLine("+03F0:", {"01"}), "T // BETWEEN", "T // AFTER"}},
      {"END outside a table ends the input", {heading, "0X01};", "END", heading, "0X02};"},
       {"T " + heading, PageLine("+03F0:", {"01"})}},
      {"a table not closed takes END and comments as table lines", {heading, "0X01,", "// NOTE", "END"},
       {"T " + heading, PageLine("+03F0:", {"01", "/ ", "OT", "ND"})}},
      {"a literal with one digit gives the digit and its separator", {heading, "0X1, 0X22};"},
       {"T " + heading, PageLine("+03F0:", {"1,", "22"})}},
      {"a line of at most three characters after its last literal", {heading, "0X01, 0X02 };"},
       {"T " + heading, PageLine("+03F0:", {"01", "02"})}},
      {"xxd -i puts }; on a line of its own", {heading, Literals(0, 4) + ",", "};", "// after"},
       {"T " + heading, PageLine("+03F0:", Texts(0, 4)), "T // AFTER"}},
      {"an empty line or a lone brace inside a table holds no byte", {heading, "", "0X01,", "}", "0X02", ";"},
       {"T " + heading, PageLine("+03F0:", {"01", "02"})}},
      {"exactly 128 literals", {heading, Literals(0, 100) + ",", Literals(100, 28) + "};"},
       {"T " + heading, PageLine("+03F0:", Texts(0, 128))}},
  };
  for (const Case& c : cases) EXPECT_EQ(Convert(c.input), c.expected) << c.name;
}

// The reading of a table cannot go past the 128 entries nor before the
// start of a line, and a file without a table gives no image: such files
// fail through the error trap with a code.
TEST(CDataToSfl, MalformedTablesFailWithACode) {
  const std::string heading = "BYTE _ROM DATA[] = { // 0X1F800";
  struct Case {
    const char* name;
    std::vector<std::string> input;
    int code;
  } cases[] = {
      {"a 129th literal", {heading, Literals(0, 100) + ",", Literals(100, 29) + "};"}, kIndexOutOfRange},
      {"a 129th literal on a line of its own", {heading, Literals(0, 128) + ",", "0X00};"}, kIndexOutOfRange},
      {"0X followed by one character", {heading, "0X01, 0X1"}, kIllegalArgument},
      {"a file without a table gives no page", {"// only a comment", "unsigned char x;"}, kBadInputData},
      {"an empty file", {}, kBadInputData},
      {"END before the first table", {"END", heading, "0X01};"}, kBadInputData},
  };
  for (const Case& c : cases) {
    try {
      Convert(c.input);
      ADD_FAILURE() << c.name << ": no failure";
    } catch (const Failure& f) {
      EXPECT_EQ(f.code, c.code) << c.name;
    }
  }
}

TEST(CDataToSfl, InputNameGetsDotCUnlessItEndsInC) {
  struct Case {
    const char* typed;
    const char* name;
  } cases[] = {{"DATA", "DATA.C"}, {"DATA.C", "DATA.C"}, {"data.c", "data.c"}, {"MAGIC", "MAGIC"},
               {"AB", "AB.C"},     {"", ".C"},            {"X.H", "X.H.C"}};
  for (const Case& c : cases) EXPECT_EQ(CDataInputName(c.typed), c.name) << c.typed;
}

}  // namespace
}  // namespace gx5t
