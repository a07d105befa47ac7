/*
 * Checks how Intel HEX and S-record lines become the text lines of an SFL image, in which a page
 * line stands for 128 bytes and pages from the start page up are left out. Case tables send their
 * input through ConvertHex and compare the whole output, or catch the Failure and check its code
 * and part of its message. Fixture helpers build records and expected page lines, so the tables
 * speak of addresses and page positions. The randomised tests fill a map from address to byte
 * alongside the input and take their expected lines from that map. One test calls FeedLine and
 * then Finish itself, to see when each line comes out.
 */
#include "image/hex_to_sfl.h"

#include <gtest/gtest.h>

#include <random>

#include "image_fixtures.h"
#include "platform/failure.h"

namespace gx5t {
namespace {

using testing::Bytes;
using testing::ConvertHex;
using testing::Ihex;
using testing::NonFfPages;
using testing::PageWith;
using testing::Seq;
using testing::Srec;

// Changes A to Z only and leaves colons and digits alone, so a lowered record keeps its values and
// its checksum still matches. The string is taken by value, so the caller's copy is untouched.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// One conversion that must succeed. Each element of input is one source line, start_page is the
// first page number that is not written, and expected is the whole output in order, so an extra,
// missing or misplaced line fails the case.
struct HexCase {
  const char* name;
  std::vector<std::string> input;
  std::uint32_t start_page;
  std::vector<std::string> expected;
};

void RunCases(const std::vector<HexCase>& cases) {
  // EXPECT_EQ lets the loop go on after a mismatch, so one run reports all failing cases of a
  // table; the name tells which case it was.
  for (const HexCase& c : cases) EXPECT_EQ(ConvertHex(c.input, c.start_page), c.expected) << c.name;
}

TEST(HexToSfl, WritesOnlyPagesBelowTheStartPageThatHoldMoreThanFf) {
  // In the first case pages 0 and 1 hold only FF, and address 100 is page 2 (100 / 80 in hex), the
  // one line left. In the second the limit is 2, so address 80 (page 1) is written while 100 (page
  // 2) and 180 (page 3) are not: the limit itself is excluded.
  RunCases({
      {"bytes that are all FF", {Ihex(0, 0, Bytes(16, 0xFF)), Ihex(0x80, 0, Bytes(16, 0xFF)), Ihex(0x100, 0, {1})},
       0x100, {PageWith(2, {{0, {1}}})}},
      {"pages at or above the start page", {Ihex(0x80, 0, {1}), Ihex(0x100, 0, {2}), Ihex(0x180, 0, {3})}, 2,
       {PageWith(1, {{0, {1}}})}},
  });
}

// An input that gives no page line would replace an image with an empty
// one, which a write would send as nothing at all: it is refused.
TEST(HexToSfl, AnInputThatGivesNoPageIsRefused) {
  struct Case {
    const char* name;
    std::vector<std::string> input;
    std::uint32_t start_page;
    // A part of the message, not the whole. It tells an input without data records from one whose
    // data gives no page, and the latter must name the start page in four hex digits.
    const char* reason;
  } cases[] = {
      {"an empty file", {}, 0x100, "no data record"},
      {"text only", {"just text", ""}, 0x100, "no data record"},
      {"NUL bytes", {std::string(40, '\0')}, 0x100, "no data record"},
      {"records that are no data", {Ihex(0, 4, {0, 1}), ":00000001FF"}, 0x100, "no data record"},
      {"data that is all FF", {Ihex(0, 0, Bytes(16, 0xFF))}, 0x100, "no byte other than FF below the start page 0100"},
      {"data at or above the start page", {Srec(1, 0x100, {1})}, 2, "below the start page 0002"},
      {"a start page of 0", {Ihex(0, 0, {1})}, 0, "below the start page 0000"},
  };
  for (const Case& c : cases) {
    try {
      ConvertHex(c.input, c.start_page);
      // Reached only when ConvertHex returns. Without it, an input that is wrongly accepted would
      // pass the case, because the checks in the catch block would never run.
      ADD_FAILURE() << c.name << ": not refused";
    } catch (const Failure& f) {
      EXPECT_EQ(f.code, kBadInputData) << c.name;
      // With a start position of 0, rfind can match only at the very beginning, so this checks the
      // prefix of the message; the next check looks for the reason anywhere in it.
      EXPECT_EQ(std::string(f.what()).rfind("no page to write: the file holds ", 0), 0u) << c.name << ": " << f.what();
      EXPECT_NE(std::string(f.what()).find(c.reason), std::string::npos) << c.name << ": " << f.what();
    }
  }
}

// Only the last four characters count, and reading stops at the first one that is not a hex digit:
// "ABCDE" is cut to BCDE, "12G4" gives 12, and "X" or an empty value gives 0. A limit of 0 leaves
// no page to write, which ConvertHex refuses.
TEST(HexToSfl, StartPageLimitIsTheLastFourCharactersInHex) {
  struct Case {
    const char* value;
    std::uint32_t limit;
  } cases[] = {{"", 0}, {"3F0", 0x3F0}, {"3f0", 0x3F0}, {"0003F0", 0x3F0}, {"ABCDE", 0xBCDE}, {"12G4", 0x12}, {"X", 0}};
  for (const Case& c : cases) EXPECT_EQ(StartPageLimit(c.value), c.limit) << c.value;
}

TEST(HexToSfl, WritesEachPageRightAfterTheRecordThatFillsIt) {
  testing::SflLines out;
  // Driven line by line instead of through ConvertHex, because the number of output lines has to
  // be seen between two records.
  HexToSflConverter converter(0x100, out);
  std::vector<std::size_t> lines_after;
  // Sixteen records of 16 bytes cover addresses 00 to FF, which is two pages. The eighth record (r
  // = 7) holds 70 to 7F and completes page 0, so the count turns to 1 there and not at the record
  // that opens page 1; the sixteenth does the same for page 1.
  for (int r = 0; r < 16; ++r) {
    converter.FeedLine(Ihex(static_cast<std::uint16_t>(16 * r), 0, Seq(16 * r, 16)));
    lines_after.push_back(out.lines.size());
  }
  // Both pages are already out by now, so Finish must add no line; the comparison of out.lines
  // below would show a page written twice.
  converter.Finish();
  EXPECT_EQ(lines_after, (std::vector<std::size_t>{0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2}));
  EXPECT_EQ(out.lines, (std::vector<std::string>{PageWith(0, {{0, Seq(0, 128)}}), PageWith(1, {{0, Seq(128, 128)}})}));
}

TEST(HexToSfl, PlacesRecordsByTheirAddress) {
  // Page is address / 128 and position is the remainder. A record at 78 has 8 places left in page
  // 0, so its other 8 bytes open page 1. Segment 0800 x 16 is 8000, plus offset 8000 gives 10000,
  // which is page 200. An S1 count of 13 hex is 19 bytes: 2 of address, 16 of data and 1 checksum,
  // and the checksum must not land in the page.
  RunCases({
      {"a record crossing the page end goes on at position 0 of the next page",
       {Ihex(0x78, 0, Seq(1, 16))}, 0x100, {PageWith(0, {{120, Seq(1, 8)}}), PageWith(1, {{0, Seq(9, 8)}})}},
      {"a gap inside a page stays FF; a jump writes the page at once",
       {Ihex(0, 0, {1, 2}), Ihex(0x10, 0, {3}), Ihex(0x200, 0, {4}), "MARK"}, 0x100,
       {PageWith(0, {{0, {1, 2}}, {16, {3}}}), "T MARK", PageWith(4, {{0, {4}}})}},
      {"a later record replaces bytes inside the page being assembled",
       {Ihex(0, 0, {1, 2, 3, 4}), Ihex(1, 0, {9, 9})}, 0x100, {PageWith(0, {{0, {1, 9, 9, 4}}})}},
      {"segment 0800 and offset 8000 give 10000", {Ihex(0, 2, {0x08, 0x00}), Ihex(0x8000, 0, {0xAA})}, 0x400,
       {PageWith(0x200, {{0, {0xAA}}})}},
      {"segment 1000 selects the upper 64 KB", {Ihex(0, 2, {0x10, 0x00}), Ihex(0, 0, {0xAA})}, 0x400,
       {PageWith(0x200, {{0, {0xAA}}})}},
      {"segment 2000 lands at 128 KB, not on the first page", {Ihex(0, 2, {0x20, 0x00}), Ihex(0, 0, {0xAA})}, 0x800,
       {PageWith(0x400, {{0, {0xAA}}})}},
      {"later data records keep the segment", {Ihex(0, 2, {0x10, 0x00}), Ihex(0, 0, {1}), Ihex(0x100, 0, {2})}, 0x400,
       {PageWith(0x200, {{0, {1}}}), PageWith(0x202, {{0, {2}}})}},
      {"type 81 is a data record", {Ihex(0x10, 0x81, {5})}, 0x100, {PageWith(0, {{16, {5}}})}},
      {"S1 count 13 places 16 bytes, not its checksum", {Srec(1, 0, Seq(1, 16))}, 0x100,
       {PageWith(0, {{0, Seq(1, 16)}})}},
      {"S2 and S3 carry 3- and 4-byte addresses", {Srec(2, 0x010080, {1}), Srec(3, 0x00020100, {2})}, 0x1000,
       {PageWith(0x201, {{0, {1}}}), PageWith(0x402, {{0, {2}}})}},
      {"S-records continue inside a page and jump out of it",
       {Srec(1, 0x10, {1}), Srec(1, 0x11, {2}), Srec(1, 0x08, {3}), Srec(1, 0x100, {4})}, 0x100,
       {PageWith(0, {{8, {3}}, {16, {1, 2}}}), PageWith(2, {{0, {4}}})}},
  });
}

TEST(HexToSfl, PassesTextThroughAndIgnoresOtherRecords) {
  // A data record goes into the text cases because an input without any page is refused. Its page
  // line comes after the texts that precede the record.
  const std::string data = Srec(1, 0, {1});
  const std::string page = PageWith(0, {{0, {1}}});
  // Text is trimmed and put in upper case, and an empty line still gives "T ". END counts only as
  // a whole line, so ENDING is plain text. A count record compares with the S-record data records
  // since the start of the file: S5 says 2 and the later S6 says 3, not 1, while S5 with 0 is
  // accepted after an Intel data record.
  RunCases({
      {"an S0 header becomes one text line", {Srec(0, 0, {'T', 'I', 'T', 'L', 'E'}), data}, 0x100, {"H TITLE", page}},
      {"an S0 header without data gives an empty text line", {"S0030000FC", data}, 0x100, {"H ", page}},
      {"records of other types change nothing",
       {Ihex(0, 0, {1}), Ihex(0, 3, {0, 0, 0, 0}), Ihex(0, 5, {0, 0, 1, 0}), Srec(5, 0, {}), Srec(6, 0, {}),
        Srec(7, 0x1000, {}), Srec(8, 0x1000, {}), Srec(9, 0x1000, {}), Ihex(1, 0, {2}), ":00000001FF"},
       0x100, {PageWith(0, {{0, {1, 2}}})}},
      {"count records count the data records before them",
       {data, Srec(1, 1, {2}), Srec(5, 2, {}), Srec(1, 2, {3}), Srec(6, 3, {})}, 0x100, {PageWith(0, {{0, {1, 2, 3}}})}},
      {"lines beginning with S that are no data records are dropped", {"SOME TEXT", "S", "Sx", data}, 0x100, {page}},
      {"other lines pass normalised", {"  Hello World  ", "", "A + B", data}, 0x100, {"T HELLO WORLD", "T ", "T A + B", page}},
      {"END in any case ends the input; the last page is still written",
       {Ihex(0, 0, {1}), "ENDING", "  end  ", Ihex(0x80, 0, {2}), "AFTER"}, 0x100,
       {"T ENDING", PageWith(0, {{0, {1}}})}},
      {"lower-case digits and record letters", {Lower(Ihex(0, 0, {0xAB, 0xCD})), Lower(Srec(1, 0x80, {0xEF}))},
       0x100, {PageWith(0, {{0, {0xAB, 0xCD}}}), PageWith(1, {{0, {0xEF}}})}},
  });
}

// A text passed into the SFL file that begins with "+" would be a page line
// to the writer, which refuses it: it is marked so that it stays text.
TEST(HexToSfl, APassedTextBeginningWithPlusStaysAText) {
  const std::string data = Srec(1, 0, {1});
  const std::string page = PageWith(0, {{0, {1}}});
  // The mark is "# " in front of the text. Header text is not trimmed, so two blanks and a +
  // become "#", the mark's blank, the two blanks and the +. Only a + that comes first, apart from
  // blanks, needs the mark.
  RunCases({
      {"a text line", {"+ release 1.2", data}, 0x100, {"T # + RELEASE 1.2", page}},
      {"a text line that is a page line", {page, data}, 0x100, {"T # " + page, page}},
      {"an S0 header", {Srec(0, 0, {'+', 'V', '1'}), data}, 0x100, {"H # +V1", page}},
      {"an S0 header with blanks before its +", {Srec(0, 0, {' ', ' ', '+'}), data}, 0x100, {"H #   +", page}},
      {"a + inside a text stays as it is", {"V1 +", Srec(0, 0, {'A', '+'}), data}, 0x100, {"T V1 +", "H A+", page}},
  });
  // Reads the marked texts back with the function that sorts image lines, so the mark is checked
  // against the reader's own rule and not just against a fixed spelling.
  for (const std::string& text : {std::string("# + RELEASE 1.2"), std::string("#   +"), "# " + page})
    EXPECT_EQ(ReadImageLine(text, "+0001").kind, ImageLineKind::kText) << text;
}

// Every record is checked before any of it is used, as srec_cat and
// avrdude check it; a record that fails ends the conversion, and so does
// data that a page line cannot number. What was written before stays
// written (the file layer then drops the whole output).
TEST(HexToSfl, RefusesRecordsThatAreNotSound) {
  // The code separates two kinds of refusal: kBadInputData for a record that is malformed or
  // contradicts itself or the count, kIndexOutOfRange for a well-formed record whose data no page
  // line can number.
  struct Case {
    const char* name;
    std::vector<std::string> input;
    int code;
    const char* reason;
  } cases[] = {
      {"a wrong Intel checksum", {":0100000001FF"}, kBadInputData, "checksum FF, the record needs FE"},
      {"a wrong S-record checksum", {"S1040000017B"}, kBadInputData, "checksum 7B, the record needs FA"},
      {"an Intel record cut short", {":0300000001"}, kBadInputData, "the count says 3 data bytes, the record holds 0"},
      {"an Intel record cut inside a pair", {":03000000010203F"}, kBadInputData, "odd number of digits"},
      {"an Intel record longer than its count", {":01000000010203F9"}, kBadInputData, "the record holds 3"},
      {"an S-record longer than its count, checksum made to match", {"S1040000010203F6"}, kBadInputData,
       "the count says 4 bytes, the record holds 6"},
      {"an Intel record type above 05", {Ihex(0, 6, {1})}, kBadInputData, "record type 06 is not one of Intel HEX"},
      {"Intel record type FF", {Ihex(0, 0xFF, {})}, kBadInputData, "record type FF is not one of Intel HEX"},
      {"an S4 record", {"S4030000FC"}, kBadInputData, "S4 is not a record type"},
      {"an end-of-file record with data", {Ihex(0, 1, {5})}, kBadInputData, "type 01 holds 0 bytes, not 1"},
      {"a start address record of three bytes", {Ihex(0, 3, {1, 2, 3})}, kBadInputData, "type 03 holds 4 bytes, not 3"},
      {"a start linear address record of two bytes", {Ihex(0, 5, {1, 2})}, kBadInputData, "type 05 holds 4 bytes"},
      {"a segment record with an offset", {Ihex(0x10, 2, {0, 1})}, kBadInputData, "offset field is 0000, not 0010"},
      {"a linear record with an offset", {Ihex(0x1, 4, {0, 1})}, kBadInputData, "offset field is 0000, not 0001"},
      {"a count record that does not match", {Srec(1, 0, {1}), Srec(5, 2, {})}, kBadInputData,
       "says 2 data records, 1 came before it"},
      {"an S-record cut short", {"S10700000102"}, kBadInputData, "the count says 7 bytes, the record holds 4"},
      {"a character that is not a digit", {":02000000G1A2"}, kBadInputData, "character 10 is not a hexadecimal digit"},
      {"a blank inside a record", {":01 000000FF00"}, kBadInputData, "character 4 is not a hexadecimal digit"},
      {"an Intel line too short for a record", {":00000000"}, kBadInputData, "too short for a record"},
      {"an S1 count below the address length", {"S10200FD"}, kBadInputData, "leaves no room for the address"},
      {"a segment record of three bytes", {":03000002100000EB"}, kBadInputData, "holds 2 bytes, not 3"},
      {"a linear record of one byte", {":01000004FFFC"}, kBadInputData, "holds 2 bytes, not 1"},
      {"a linear record of three bytes", {Ihex(0, 4, {0, 1, 2})}, kBadInputData, "holds 2 bytes, not 3"},
      {"an S9 with a wrong checksum", {"S9030000FF"}, kBadInputData, "checksum FF, the record needs FC"},
      {"an S3 record past page FFFF", {Srec(3, 0x800000, {1})}, kIndexOutOfRange,
       "data at address 800000 lies beyond page FFFF"},
      {"an S3 record that runs past page FFFF", {Srec(3, 0x7FFFFE, {1, 2, 3})}, kIndexOutOfRange,
       "data at address 800000 lies beyond page FFFF"},
      {"an S3 record past 4 GB", {Srec(3, 0xFFFFFFF0, Seq(1, 32))}, kIndexOutOfRange, "address 10000000F"},
      {"Intel data above 8 MB", {Ihex(0, 4, {0x00, 0x80}), Ihex(0x10, 0, {1})}, kIndexOutOfRange,
       "data at address 800010 lies beyond page FFFF"},
  };
  for (const Case& c : cases) {
    try {
      // With a start page of FFFF the sound data in these inputs lies below the limit, so a
      // refusal comes from the record checks and not from an output without pages.
      ConvertHex(c.input, 0xFFFF);
      ADD_FAILURE() << c.name << ": not refused";
    } catch (const Failure& f) {
      EXPECT_EQ(f.code, c.code) << c.name;
      EXPECT_NE(std::string(f.what()).find(c.reason), std::string::npos) << c.name << ": " << f.what();
    }
  }
  // Sound records around the edges are taken.
  RunCases({
      {"the last page a line can number", {Srec(3, 0x7FFFFF, {1}), Srec(3, 0, {1})}, 0xFFFF,
       {PageWith(0, {{0, {1}}})}},  // page FFFF is the start page: not written
      {"checksums that match", {":0100000001FE", "S104000001FA"}, 0x100, {PageWith(0, {{0, {1}}})}},
  });
}

// Extended linear address records (type 04) give the upper 16 bits of a
// 32-bit address, as every reader takes them; a type 02 after it sets the
// base to its segment x 16.
TEST(HexToSfl, LinearAddressRecordsSetTheUpperBits) {
  // The type 04 value is shifted by 16 bits: 0001 gives 10000, plus offset 8000 is 18000, page
  // 300. A type 02 replaces that base instead of adding to it: segment 3000 gives 30000, plus 0100
  // is page 602. That line follows page A00, since lines keep the order of the input and are not
  // sorted.
  RunCases({
      {"data meant for 18000 lands there", {Ihex(0, 4, {0x00, 0x01}), Ihex(0x8000, 0, {0xAA})}, 0x1000,
       {PageWith(0x300, {{0, {0xAA}}})}},
      {"the upper bits hold for every later data record",
       {Ihex(0, 4, {0x00, 0x03}), Ihex(0x0010, 0, {1}), Ihex(0x0200, 0, {2})}, 0x2000,
       {PageWith(0x600, {{16, {1}}}), PageWith(0x604, {{0, {2}}})}},
      {"up to the last page a line can number",
       {Ihex(0, 0, {1}), Ihex(0, 4, {0x00, 0x7F}), Ihex(0xFF80, 0, {7})}, 0xFFFF,
       {PageWith(0, {{0, {1}}})}},  // page FFFF is the start page: checked, not written
      {"a segment record after it sets segment x 16",
       {Ihex(0, 4, {0x00, 0x05}), Ihex(0, 0, {1}), Ihex(0, 2, {0x30, 0x00}), Ihex(0x0100, 0, {2})}, 0x2000,
       {PageWith(0xA00, {{0, {1}}}), PageWith(0x602, {{0, {2}}})}},
      {"a page left by the address record is written first",
       {Ihex(0x10, 0, {1}), Ihex(0, 4, {0x00, 0x01}), Ihex(0x10, 0, {2})}, 0x1000,
       {PageWith(0, {{16, {1}}}), PageWith(0x200, {{16, {2}}})}},
  });
}

// Faults of the page assembly that a plain reading of the design leaves:
// the bytes of long records, a page position past the buffer, a segment
// base inside a page, a page left at position 0, addresses past 17 or 32
// bits, a line end inside a header.
TEST(HexToSfl, PlacesEveryRecordSoundly) {
  // 129 bytes from 7F put one byte in page 0 and 128 in page 1, so the next address is 100 and 105
  // is position 5 of page 2. Segment 0101 gives base 1010, plus 1010 is 2020: page 40, position
  // 32. An empty record at 0 moves the position back without emptying the page, so position 0 must
  // not be read as "nothing to write". A raw line feed in a header would leave "+" at the start of
  // a line of its own.
  RunCases({
      {"count 81 from position 127 fills the next page; the next record lands in the page after",
       {Ihex(0x7F, 0, Seq(1, 129)), Ihex(0x105, 0, {0xEE})}, 0x100,
       {PageWith(0, {{127, {1}}}), PageWith(1, {{0, Seq(2, 128)}}), PageWith(2, {{5, {0xEE}}})}},
      {"a segment base inside a page places bytes at their own positions",
       {Ihex(0, 2, {0x01, 0x01}), Ihex(0x1010, 0, {1, 2}), Ihex(0x1008, 0, {3})}, 0x100,
       {PageWith(0x40, {{24, {3}}, {32, {1, 2}}})}},
      {"a page whose position returned to 0 is still written on a jump",
       {Ihex(0x10, 0, {1}), Ihex(0, 0, {}), Ihex(0x200, 0, {2})}, 0x100,
       {PageWith(0, {{16, {1}}}), PageWith(4, {{0, {2}}})}},
      {"a page whose position returned to 0 is still written at the end", {Ihex(0x10, 0, {1}), Ihex(0, 0, {})},
       0x100, {PageWith(0, {{16, {1}}})}},
      {"a segment above 128 KB", {Ihex(0, 2, {0x30, 0x00}), Ihex(0, 0, {1})}, 0x1000,
       {PageWith(0x600, {{0, {1}}})}},
      {"a line feed in a header is written as a blank", {Srec(0, 0, {'A', '\n', '+'}), Srec(1, 0, {1})}, 0x100,
       {"H A +", PageWith(0, {{0, {1}}})}},
  });
}

TEST(HexToSfl, LongRecordsLandWhole) {
  struct Case {
    const char* name;
    char family;  // ':' Intel, '1' or '3' S-record type
    // Wide enough for an S3 address plus an index without wrapping, and the same type as the keys
    // of the image map.
    std::uint64_t address;
    Bytes data;
  } cases[] = {
      {"Intel count FF from position 100", ':', 0x64, Seq(0, 255)},
      {"Intel count FF from position 2", ':', 0x102, Seq(7, 255)},
      {"S3 count FF from position 127", '3', 0x7F, Seq(3, 250)},
      {"S1 count FF from position 64", '1', 0x40, Seq(9, 252)},
  };
  for (const Case& c : cases) {
    const std::string record = c.family == ':' ? Ihex(static_cast<std::uint16_t>(c.address), 0, c.data)
                                               : Srec(c.family - '0', static_cast<std::uint32_t>(c.address), c.data);
    std::map<std::uint64_t, std::uint8_t> image;
    // The expected image is filled byte by byte from the address alone, with no notion of pages,
    // so it does not repeat the page arithmetic under test.
    for (std::size_t i = 0; i < c.data.size(); ++i) image[c.address + i] = c.data[i];
    image[0x1000] = 0x42;  // a later record still lands where it belongs
    EXPECT_EQ(ConvertHex({record, Ihex(0x1000, 0, {0x42})}, 0x100), NonFfPages(image, 0x100)) << c.name;
  }
}

// Any ascending source, records of any length and any alignment, gaps,
// FF data, both record families: the page lines are the pages of the
// image that hold more than FF.
TEST(HexToSfl, AscendingSourcesGiveTheNonFfPagesOfTheirImage) {
  // A fixed seed gives the same numbers on every run, so a round that fails can be run again.
  std::mt19937 random(20240501);
  for (int round = 0; round < 100; ++round) {
    const bool intel = round % 2 == 0;
    std::map<std::uint64_t, std::uint8_t> image;
    std::vector<std::string> input;
    std::uint64_t address = random() % 300;
    // Intel rounds use no address records and so must stay within a 16-bit offset. S2 rounds carry
    // 3-byte addresses and go on past 64 KB.
    const std::uint64_t end = intel ? 0xFF00 : 0x14000;
    while (address < end) {
      // Intel data may be 0 to 255 bytes long. An S2 count also covers 3 address bytes and the
      // checksum, which leaves room for 251, so 0 to 250 fits. Empty records are part of the mix.
      const int count = static_cast<int>(random() % (intel ? 256 : 251));
      if (address + static_cast<std::uint64_t>(count) > (intel ? 0xFFFF : 0xFFFFFF)) break;
      Bytes data;
      // About a quarter of the bytes are made FF on purpose, as FF is also what a page holds where
      // no data was given.
      for (int i = 0; i < count; ++i) data.push_back(random() % 4 == 0 ? 0xFF : static_cast<std::uint8_t>(random()));
      for (int i = 0; i < count; ++i) image[address + static_cast<std::uint64_t>(i)] = data[static_cast<std::size_t>(i)];
      input.push_back(intel ? Ihex(static_cast<std::uint16_t>(address), 0, data) : Srec(2, static_cast<std::uint32_t>(address), data));
      address += static_cast<std::uint64_t>(count);
      // A gap of up to 699 bytes can stay inside a page or skip several whole pages, which must
      // then give no line.
      if (random() % 3 == 0) address += random() % 700;
    }
    const std::uint32_t start_page = static_cast<std::uint32_t>(random() % 0x800);
    // Addresses only rise here, so the lines can be compared directly, order included. ASSERT ends
    // the test at the first bad round instead of printing large differences for the rest.
    ASSERT_EQ(ConvertHex(input, start_page), NonFfPages(image, start_page)) << "round " << round;
  }
}

// Addresses as srec_cat and python3-intelhex read them.
TEST(HexToSfl, IntelAddressesAreThoseEveryReaderReads) {
  const std::string eof = ":00000001FF";
  // Without a type 02 the address runs on: 200 bytes from FFC0 put 64 in page 1FF, 128 in page 200
  // and 8 in page 201. Under segment 1000 the bytes from offset FFF8 fill 1FFF8 to 1FFFF and then
  // return to 10000, page 200. With base 1010, offset FFFF is 1100F (page 220, position 15) and
  // the next byte wraps to 1010, in front of the byte already at 1011.
  RunCases({
      {"a record crossing 64 KB under type 04 runs on into the next 64 KB",
       {":020000040000FA", Ihex(0xFFC0, 0, Seq(1, 200)), ":020000040001F9", Ihex(0x0088, 0, {0xA1, 0xA2}), eof},
       0x1000,
       {PageWith(0x1FF, {{64, Seq(1, 64)}}), PageWith(0x200, {{0, Seq(65, 128)}}),
        PageWith(0x201, {{0, Seq(193, 8)}, {8, {0xA1, 0xA2}}})}},
      {"the offset is added to the last type 04, not to the address reached",
       {Ihex(0xFFF8, 0, Seq(1, 16)), Ihex(0x0100, 0, {0xDE, 0xAD, 0xBE, 0xEF}), eof}, 0x1000,
       {PageWith(0x1FF, {{120, Seq(1, 8)}}), PageWith(0x200, {{0, Seq(9, 8)}}),
        PageWith(2, {{0, {0xDE, 0xAD, 0xBE, 0xEF}}})}},
      {"under type 02 the offset wraps inside its segment",
       {Ihex(0, 2, {0x10, 0x00}), Ihex(0xFFF8, 0, Seq(1, 16)), eof}, 0x1000,
       {PageWith(0x3FF, {{120, Seq(1, 8)}}), PageWith(0x200, {{0, Seq(9, 8)}})}},
      {"a segment base inside a page, the offset wrapping to it",
       {Ihex(0, 2, {0x01, 0x01}), Ihex(0x0001, 0, {1}), Ihex(0xFFFF, 0, {2, 3}), eof}, 0x1000,
       {PageWith(0x20, {{16, {3, 1}}}), PageWith(0x220, {{15, {2}}})}},
      {"a 16-bit file runs on past FFFF as the readers take it", {Ihex(0xFFFE, 0, {1, 2, 3}), eof}, 0x1000,
       {PageWith(0x1FF, {{126, {1, 2}}}), PageWith(0x200, {{0, {3}}})}},
  });
}

// A page the input returns to keeps its one line, which holds every byte
// given for it: a board that erases a page before programming it keeps
// only the last line of a page.
TEST(HexToSfl, APageTheInputReturnsToIsMergedIntoItsLine) {
  // An FF given by a record is data and replaces an older value, here 17 at position 16, while
  // positions no record names keep theirs. Text A precedes page 0 because that page is still being
  // assembled when A arrives and is written only at the jump to 200. A page of nothing but FF has
  // no line to merge into, so page 0 comes after page 1 once it gets a 5.
  RunCases({
      {"records at 0000, 0080, 0004",
       {Ihex(0, 0, {0x11, 0x22, 0x33, 0x44}), Ihex(0x80, 0, {1}), Ihex(4, 0, {0x99, 0xAA, 0xBB, 0xCC})}, 0x100,
       {PageWith(0, {{0, {0x11, 0x22, 0x33, 0x44, 0x99, 0xAA, 0xBB, 0xCC}}}), PageWith(1, {{0, {1}}})}},
      {"text lines keep their place; the merged line stays where it was first written",
       {Srec(1, 0, {1}), "A", Srec(1, 0x200, {2}), "B", Srec(1, 0x10, {3}), "C", Srec(1, 0x400, {4})}, 0x100,
       {"T A", PageWith(0, {{0, {1}}, {16, {3}}}), "T B", PageWith(4, {{0, {2}}}), "T C", PageWith(8, {{0, {4}}})}},
      {"later bytes win; the FF around them does not overwrite data",
       {Srec(1, 0, Seq(1, 128)), Srec(1, 0x80, {7}), Srec(1, 0x10, {0xFF, 0x42})}, 0x100,
       {PageWith(0, {{0, Seq(1, 16)}, {16, {0xFF, 0x42}}, {18, Seq(19, 110)}}), PageWith(1, {{0, {7}}})}},
      {"a page that held only FF gets its line when data comes",
       {Srec(1, 0, Bytes(4, 0xFF)), Srec(1, 0x80, {1}), Srec(1, 2, {5})}, 0x100,
       {PageWith(1, {{0, {1}}}), PageWith(0, {{0, {0xFF, 0xFF, 5, 0xFF}}})}},
  });
}

// Any order, any overlaps: the board, given the page lines in file order,
// holds exactly the image with the later bytes winning, one line a page.
TEST(HexToSfl, RecordsInAnyOrderGiveTheImageOnceEachPage) {
  std::mt19937 random(7);
  for (int round = 0; round < 60; ++round) {
    std::map<std::uint64_t, std::uint8_t> image;
    std::vector<std::string> input;
    // Sixty records of up to 199 bytes start within 64 pages, so pages are left and entered again
    // and records can overlap. The highest page reached is 41, below the limit of 100, so the
    // start page removes nothing.
    for (int r = 0; r < 60; ++r) {
      const std::uint32_t address = static_cast<std::uint32_t>(random() % 0x2000);
      Bytes data = Seq(static_cast<int>(random()), static_cast<int>(random() % 200));
      // Filled in input order, so a later record overwrites an earlier one, which is the rule the
      // converter has to match.
      for (std::size_t i = 0; i < data.size(); ++i) image[address + i] = data[i];
      input.push_back(Srec(2, address, data));
    }
    const auto lines = ConvertHex(input, 0x100);
    auto expected = NonFfPages(image, 0x100);
    // Lines stand in the order in which their pages were first written, not by address, so the
    // resulting board contents are compared and not the lines themselves.
    EXPECT_EQ(testing::BoardAfter(lines), testing::BoardAfter(expected)) << "round " << round;
    // The board comparison alone could hide a page that was written twice; an equal number of
    // lines rules that out.
    EXPECT_EQ(lines.size(), expected.size()) << "round " << round;
  }
}

TEST(HexToSfl, WarnsOfBytesGivenAgainWithOtherValuesAndOfAMissingEndRecord) {
  struct Case {
    const char* name;
    std::vector<std::string> input;
    // Line of the input, counted from 1, and the full text. Repeats are gathered into one warning
    // at the line of the first: in the first case address 11 gets its old value 2 again, 12
    // changes from 3 to 7, 13 and 201 are new, and 200 changes from 9 to 6, which makes 2 bytes,
    // the first at 12. A missing end record is reported at the last line, and records after an end
    // record give one warning, not one each.
    std::vector<std::pair<long, std::string>> warnings;
  } cases[] = {
      {"bytes given again with other values: the first and the count",
       {Ihex(0x10, 0, {1, 2, 3}), Ihex(0x200, 0, {9}), Ihex(0x11, 0, {2, 7, 8}), Ihex(0x201, 0, {5}), Ihex(0x200, 0, {6}),
        ":00000001FF"},
       {{3, "2 bytes given again with another value, the first at address 12; the later values are kept"}}},
      {"the same values again are no warning", {Srec(1, 0, {1, 2}), Srec(1, 0x100, {3}), Srec(1, 0, {1, 2})}, {}},
      {"FF given and then other data", {Srec(1, 0, {0xFF}), Srec(1, 0x100, {3}), Srec(1, 0, {1})},
       {{3, "1 byte given again with another value, the first at address 0; the later values are kept"}}},
      {"an Intel file without an end-of-file record", {Ihex(0, 0, {1}), "trailing text"},
       {{2, "no end-of-file record: the file may be cut short"}}},
      {"records after the end-of-file record are not converted",
       {Ihex(0, 0, {1}), ":00000001FF", Ihex(0x80, 0, {2}), ":00000001FF"},
       {{3, "a record after the end-of-file record of line 2: the records after it are not converted"}}},
      {"S-records need no end record", {Srec(1, 0, {1})}, {}},
  };
  for (const Case& c : cases) {
    // Made anew for each case, so warnings of one input cannot count towards the next.
    std::vector<ConversionWarning> warnings;
    ConvertHex(c.input, 0x100, &warnings);
    std::vector<std::pair<long, std::string>> got;
    for (const auto& w : warnings) got.emplace_back(w.line, w.text);
    // Compares the whole list, so an unexpected extra warning fails too; the cases with an empty
    // list rely on this.
    EXPECT_EQ(got, c.warnings) << c.name;
  }
  // What follows the end-of-file record stays out of the image.
  EXPECT_EQ(ConvertHex({Ihex(0, 0, {1}), ":00000001FF", Ihex(0x80, 0, {2}), "TEXT"}, 0x100),
            (std::vector<std::string>{"T TEXT", PageWith(0, {{0, {1}}})}));
}

}  // namespace
}  // namespace gx5t
