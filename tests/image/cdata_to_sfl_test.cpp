/*
 * Checks the conversion of C byte tables into page lines of the form "+03F0:" followed by 128
 * bytes in hex. Input goes line by line into a converter that passes its output to a collecting
 * sink, and the collected lines are compared whole, so a missing, extra or misplaced line fails a
 * test. Parsing a heading and completing an input file name are also tested on their own. For a
 * set of sample tables the expected bytes come from the host's C compiler instead of being written
 * by hand. Feeding must be followed by a finishing call, which writes a table still open and fails
 * when no table was seen.
 */
#include "image/cdata_to_sfl.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "image/conversion_files.h"
#include "image_fixtures.h"
#include "platform/failure.h"
#include "support/test_files.h"

namespace gx5t {
namespace {

// n literals "0X.." with the values first, first+1, ... joined by ", ".
std::string Literals(int first, int n) {
  // The separator goes before each literal but the first, so the result has no trailing comma and
  // callers append "," to go on or "};" to close. Literals(0xA0, 3) gives "0xA0, 0xA1, 0xA2". The
  // prefix is in lower case on purpose of no consequence: input is upper-cased before it is read.
  std::string s;
  for (int i = 0; i < n; ++i) s += (i ? ", 0x" : "0x") + HexDigits(static_cast<std::uint32_t>(first + i), 2);
  return s;
}

// The page line of a table: heading text, then the given byte texts, "FF" for the rest.
std::string PageLine(const std::string& heading, const std::vector<std::string>& texts) {
  // The bytes start at index 6 after a heading such as "+03F0:", which the comparison with the
  // compiled bytes relies on. Texts beyond kPageSize would be dropped here without notice, so a
  // caller must not pass more than a page.
  std::string line = heading;
  for (int i = 0; i < kPageSize; ++i) line += static_cast<std::size_t>(i) < texts.size() ? texts[static_cast<std::size_t>(i)] : "FF";
  return line;
}
// Gives the values of Literals(first, n) as the page line shows them, two digits and no prefix, so
// a case can use the same two arguments for its input and its expected bytes.
std::vector<std::string> Texts(int first, int n) {
  std::vector<std::string> t;
  for (int i = 0; i < n; ++i) t.push_back(HexDigits(static_cast<std::uint32_t>(first + i), 2));
  return t;
}

// Every line the converter writes: pages as they stand, text lines as "T " + text.
std::vector<std::string> Convert(const std::vector<std::string>& input) {
  // A Failure thrown while feeding or finishing passes through to the caller, and the lines
  // collected until then are lost with it. Tests of malformed input depend on this.
  testing::SflLines out;
  CDataToSflConverter converter(out);
  // FeedLine returns false at an END outside a table. The lines after it must not be fed, as a
  // second table there would otherwise add a page.
  for (const std::string& line : input)
    if (!converter.FeedLine(line)) break;
  // Needed after an early stop as well as at the end of the input: a heading with nothing after it
  // gets its page of 128 FF only here, and an empty input fails only here.
  converter.Finish();
  return out.lines;
}

// The heading places the table exactly where the program finds it, or is
// refused: a page rounded from the address, or taken from the array size,
// would write the data over another page (page 0 is the firmware's first).
TEST(CDataToSfl, HeadingPlacesTheTableAtItsAddressOrIsRefused) {
  // The page number is the address divided by the page size of 0x80: 0X1F800 gives 0x3F0, and
  // 0X7FFF80 gives FFFF, the last page four digits can hold. 0X1F840 leaves a remainder of 0x40
  // and is refused, since a table has to start on a page boundary.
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
      {"BYTE _ROM ID[] @\t0X1F800 = {", "+03F0:"},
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
    // Only RefusedLine is caught, so an exception of an unrelated type still fails the test.
    // ADD_FAILURE is reached when nothing was thrown; it records the heading and lets the
    // remaining cases run.
    try {
      ParseTableHeading(c.heading);
      ADD_FAILURE() << c.heading << ": not refused";
    } catch (const RefusedLine& refused) {
      EXPECT_EQ(refused.code, kBadInputData) << c.heading;
    }
  }
}

// The text line of a heading comes before its page line, because the page is complete only once
// the table ends. Each table starts again from 128 FF: in the case with two tables the second
// shows 77 and then FF, with nothing left over from the six bytes of the first.
TEST(CDataToSfl, EachTableBecomesOnePageLine) {
  const std::string heading = "BYTE _ROM DATA[] = { // 0X1F800";
  // The input may be in either case, but expected text lines are in upper case and carry the "T "
  // that the sink puts before them.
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
      {"literals in the heading's comment are not read", {heading + " 0X11, 0X22", "0X33};"},
       {"T " + heading + " 0X11, 0X22", PageLine("+03F0:", {"33"})}},
      {"a table on its heading line", {"BYTE _ROM ID[4] @ 0X1F800 = { 0X11, 0X22, 0X33, 0X44 };", "// after"},
       {"T BYTE _ROM ID[4] @ 0X1F800 = { 0X11, 0X22, 0X33, 0X44 };", PageLine("+03F0:", {"11", "22", "33", "44"}),
        "T // AFTER"}},
      {"two tables, the second from FF again",
       {heading, Literals(1, 4) + ",", Literals(5, 2) + ";", "BYTE _ROM B = { // 0X100", "0X77};"},
       {"T " + heading, PageLine("+03F0:", Texts(1, 6)), "T BYTE _ROM B = { // 0X100", PageLine("+0002:", {"77"})}},
      {"comments pass where they stand; other lines outside tables are dropped",
       {"// before", "#include <x.h>", "", "unsigned char x;", heading, "0X01};", "// between", "  // after  "},
       {"T // BEFORE", "T " + heading, PageLine("+03F0:", {"01"}), "T // BETWEEN", "T // AFTER"}},
      {"END outside a table ends the input", {heading, "0X01};", "END", heading, "0X02};"},
       {"T " + heading, PageLine("+03F0:", {"01"})}},
      {"comments in a table are no data", {heading, "0X11, 0X22, /* WAS 0X99 */", "0X33, /* 0X98", "0X97 */ 0X44 // 0X77", "};"},
       {"T " + heading, PageLine("+03F0:", {"11", "22", "33", "44"})}},
      {"a table in a comment is no table, nor END", {"/*", "BYTE _ROM OLD[] = { // 0X1F000", "0X55 };", "END", "*/", heading, "0X01 };"},
       {"T " + heading, PageLine("+03F0:", {"01"})}},
      {"a literal with one digit is that byte", {heading, "0X1, 0X22};"}, {"T " + heading, PageLine("+03F0:", {"01", "22"})}},
      {"a } without ; ends the table", {heading, "0X01, 0X02", "}", "// after"},
       {"T " + heading, PageLine("+03F0:", {"01", "02"}), "T // AFTER"}},
      {"a ; without } ends the table", {heading, "0X01, 0X02;"}, {"T " + heading, PageLine("+03F0:", {"01", "02"})}},
      {"a missing comma loses no byte", {heading, "0X01 0X02", "0X03", "};"}, {"T " + heading, PageLine("+03F0:", {"01", "02", "03"})}},
      {"inner braces are read through", {"BYTE _ROM ID[2][2] = { // 0X1F800", "{0X01, 0X02}, {0X03, 0X04},", "};"},
       {"T BYTE _ROM ID[2][2] = { // 0X1F800", PageLine("+03F0:", {"01", "02", "03", "04"})}},
      {"the brace on the line after the heading", {"BYTE _ROM ID[] @ 0X1F800 =", "{", "0X01, 0X02, };"},
       {"T BYTE _ROM ID[] @ 0X1F800 =", PageLine("+03F0:", {"01", "02"})}},
      {"a line of at most three characters after its last literal", {heading, "0X01, 0X02 };"},
       {"T " + heading, PageLine("+03F0:", {"01", "02"})}},
      {"xxd -i puts }; on a line of its own", {heading, Literals(0, 4) + ",", "};", "// after"},
       {"T " + heading, PageLine("+03F0:", Texts(0, 4)), "T // AFTER"}},
      {"an empty line inside a table holds no byte", {heading, "", "0X01,", "", "0X02", "};"},
       {"T " + heading, PageLine("+03F0:", {"01", "02"})}},
      {"exactly 128 literals", {heading, Literals(0, 100) + ",", Literals(100, 28) + "};"},
       {"T " + heading, PageLine("+03F0:", Texts(0, 128))}},
  };
  // Each case runs in a new converter, so an open comment or table cannot leak from one case into
  // the next.
  for (const Case& c : cases) EXPECT_EQ(Convert(c.input), c.expected) << c.name;
}

// The reading of a table cannot go past the 128 entries nor before the
// start of a line, and a file without a table gives no image: such files
// fail through the error trap with a code.
TEST(CDataToSfl, MalformedTablesFailWithACode) {
  // The heading is a valid one, so in the cases that use it the failure comes from what surrounds
  // or follows it.
  const std::string heading = "BYTE _ROM DATA[] = { // 0X1F800";
  // Too many bytes and unreadable input have different codes. 100 + 29 literals make 129, one more
  // than a page holds, and give kIndexOutOfRange; a wrong literal, an empty element or a missing
  // table gives kBadInputData.
  struct Case {
    const char* name;
    std::vector<std::string> input;
    int code;
  } cases[] = {
      {"a 129th literal", {heading, Literals(0, 100) + ",", Literals(100, 29) + "};"}, kIndexOutOfRange},
      {"a 129th literal on a line of its own", {heading, Literals(0, 128) + ",", "0X00};"}, kIndexOutOfRange},
      {"0X and three digits", {heading, "0X01, 0X123 };"}, kBadInputData},
      {"0X and no digit", {heading, "0X01, 0X };"}, kBadInputData},
      {"0X and a letter", {heading, "0XZZ };"}, kBadInputData},
      {"a decimal byte", {heading, "0X01, 17 };"}, kBadInputData},
      {"a character", {heading, "'A' };"}, kBadInputData},
      {"a suffix", {heading, "0X01U };"}, kBadInputData},
      {"an empty element", {heading, "0X11,, 0X22 };"}, kBadInputData},
      {"an empty first element", {heading, ", 0X11 };"}, kBadInputData},
      {"a table not closed before END", {heading, "0X01,", "// NOTE", "END"}, kBadInputData},
      {"text after the end", {heading, "0X01 }, 0X02;"}, kBadInputData},
      {"a heading that is refused", {"BYTE _ROM ID[] @ 0X1F840 = {", "0X01 };"}, kBadInputData},
      {"a file without a table gives no page", {"// only a comment", "unsigned char x;"}, kBadInputData},
      {"an empty file", {}, kBadInputData},
      {"END before the first table", {"END", heading, "0X01};"}, kBadInputData},
  };
  for (const Case& c : cases) {
    // The whole conversion stands inside the try, so a case passes whether the failure is raised
    // at a line or only at the end of the input. A refused heading arrives here as a Failure with
    // the same code that ParseTableHeading gives it.
    try {
      Convert(c.input);
      ADD_FAILURE() << c.name << ": no failure";
    } catch (const Failure& f) {
      EXPECT_EQ(f.code, c.code) << c.name;
    }
  }
}

// The bytes of the array `id` as the host's C compiler builds them from
// `table`, "" when it refuses the file; the prelude gives the heading's
// words their meaning.
std::string CompiledBytes(const std::string& table) {
  // Compiles a small program around the table and runs it, with source and program both in a
  // temporary directory of this call.
  testing::TempDir dir;
  // The line break put after the table matters: a table ending in a "//" comment would otherwise
  // swallow what follows. The cast to a byte pointer with sizeof id walks an array such as
  // id[2][2] as four bytes in a row, and %02X prints them as a page line shows them.
  dir.Write("t.c", "#include <stdio.h>\n#define BYTE unsigned char\n#define _ROM\n" + table +
                       "\nint main(void) {\n  const unsigned char* p = (const unsigned char*)id;\n"
                       "  for (unsigned i = 0; i < sizeof id; ++i) printf(\"%02X\", p[i]);\n  return 0;\n}\n");
  // With -pedantic-errors and -Werror a doubtful table is refused instead of accepted with a
  // warning, for example 0x123, which does not fit a byte. The compiler's messages are discarded
  // because some callers expect the refusal.
  const std::string build = "cc -std=c11 -pedantic-errors -Werror -o " + dir.path() + "/t " + dir.path() + "/t.c 2>/dev/null";
  if (std::system(build.c_str()) != 0) return "";
  FILE* pipe = popen((dir.path() + "/t").c_str(), "r");
  std::string bytes;
  char buffer[512];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) bytes.append(buffer, n);
  // Reached once fread returns 0, when the program has closed its output; pclose then waits for it
  // to end.
  pclose(pipe);
  return bytes;
}

// The converter reads a table as the compiler does: each file, with its
// comments and layouts, gives the bytes the compiled array holds.
TEST(CDataToSfl, TablesGiveTheBytesTheCompilerBuilds) {
  // Without a compiler there is nothing to compare with, so the test is skipped and not failed.
  if (std::system("cc --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no C compiler";
  const char* tables[] = {
      "BYTE _ROM id[] = { // 0x1F800\n0x11, 0x22, /* was 0x99 */\n0x33, 0x44\n};",
      "BYTE _ROM id[4] = { 0x11, 0x22, 0x33, 0x44 }; // 0x1F800",
      "BYTE _ROM id[] = { // 0x1F800\n0x11, 0x2, 0x33, 0x44 };",
      "BYTE _ROM id[] = { // 0x1F800\n0x11, 0x22, // 0x77 tail\n0x33 };",
      "BYTE _ROM id[] = { /* 0x1F800\n0x99, 0x98 */ 0x11,\n/* 0x97\n*/ 0x22 /**/, 0x33 };",
      "BYTE _ROM id[] = { // 0x1F800\n  0x01, 0x02,\n  0x03,\n};",
      "BYTE _ROM id[2][2] = { // 0x1F800\n{0x01, 0x02}, {0x03, 0X04} };",
      "BYTE _ROM id[] = // 0x1F800\n{\n0xab, 0xCD\n};",
      "/*\nBYTE _ROM old[] = { // 0x1F000\n0x55 };\n*/\nstatic const char note[] = \"a /* b\";\nBYTE _ROM id[] = { // 0x1F800\n0x01 };",
      "BYTE _ROM id[0x04] = { /* 0x1F800 */ 0x0, 0x00, 0xf, 0xFF };",
  };
  for (const char* table : tables) {
    const std::string compiled = CompiledBytes(table);
    // Stops the whole test, as an empty result means the sample did not compile and a comparison
    // would say nothing about the converter.
    ASSERT_FALSE(compiled.empty()) << table;
    std::vector<std::string> input;
    std::string text = table;
    // Cuts the text at each line break and drops the break, as the converter takes lines without
    // their ends. The last piece has no break after it and is added separately below.
    for (std::size_t at; (at = text.find('\n')) != std::string::npos; text.erase(0, at + 1)) input.push_back(text.substr(0, at));
    input.push_back(text);
    std::string pages;
    // Text lines begin with "T ", so the "+" picks out the pages alone. Each gets a line break, so
    // an unwanted second page, such as one from a commented-out table, shows up as a difference.
    for (const std::string& line : Convert(input))
      if (line.starts_with("+")) pages += line + "\n";
    // Overwrites the first digits of an all-FF page, starting behind the six characters of
    // "+03F0:". Four bytes are eight digits and replace eight F, so the line keeps its length and
    // 124 FF remain.
    EXPECT_EQ(pages, PageLine("+03F0:", {}).replace(6, compiled.size(), compiled) + "\n") << table;
  }
  // Files the compiler refuses are refused too (see MalformedTablesFailWithACode).
  for (const char* table : {"BYTE _ROM id[] = { // 0x1F800\n0x11,, 0x22 };", "BYTE _ROM id[] = { // 0x1F800\n0x11, 0x123 };",
                            "BYTE _ROM id[] = { // 0x1F800\n0x11, 0xZZ };", "BYTE _ROM id[] = { // 0x1F800\n0x11, END };"})
    EXPECT_EQ(CompiledBytes(table), "") << table;
}

// A table the end of the file leaves open is converted, with a warning: the
// file may have been cut short.
TEST(CDataToSfl, ATableLeftOpenIsConvertedWithAWarning) {
  testing::SflLines out;
  CDataToSflConverter converter(out);
  for (const char* line : {"// data", "BYTE _ROM ID[] = { // 0X1F800", "0X01, 0X02,"}) converter.FeedLine(line);
  // The input stops after a comma with no "}" or ";", so it is this call that writes the page and
  // records the warning.
  converter.Finish();
  EXPECT_EQ(out.lines.back(), PageLine("+03F0:", {"01", "02"}));
  // An ASSERT, because the lines below index the first warning and must not run on an empty list.
  ASSERT_EQ(converter.Warnings().size(), 1u);
  // Counted from 1, this is the heading of the open table and not the last line read, which would
  // be 3.
  EXPECT_EQ(converter.Warnings()[0].line, 2);
  EXPECT_NE(converter.Warnings()[0].text.find("not closed"), std::string::npos) << converter.Warnings()[0].text;
}

// The last character alone decides, in either case and with no dot required: MAGIC stays as typed,
// while X.H ends in H and becomes X.H.C. An empty name gives just the ending.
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
