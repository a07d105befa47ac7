#pragma once
// The SFL image format: one text line per 128-byte flash page,
//   "+" PPPP ":" followed by 128 bytes as two hexadecimal digits each
// (262 characters; the file seam adds CR LF). Any other line is a text
// line, which the writer ignores. Also the stop marker that ends the reading
// of an image at the page after the configured flash writing last address.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace gx5t {

// What a converter writes, line by line.
enum class SflLineKind {
  kPage,         // a page line
  kPassThrough,  // an input line passed through as text: written and shown on the screen
  kHeader,       // the text of a header record (S0): written only
};
// Where a converter's lines go, in order. A page line added earlier can
// be read back and replaced in place by its place, so that a page the
// input returns to keeps the one line it has.
class SflOutput {
 public:
  virtual ~SflOutput() = default;
  // Adds a line at the end; returns its place.
  virtual std::uint64_t Add(std::string_view line, SflLineKind kind) = 0;
  // The page line added at `place`, and its replacement by another.
  virtual std::string PageLineAt(std::uint64_t place) = 0;
  virtual void ReplacePageLine(std::uint64_t place, std::string_view line) = 0;
};


// Something the operator should know of a conversion that was made all
// the same; `line` is the 1-based input line it concerns.
struct ConversionWarning {
  long line = 0;
  std::string text;
};

constexpr int kPageSize = 128;
constexpr std::size_t kPageLineLength = 262;
// Position (0-based) of the first data digit of a page line.
constexpr std::size_t kPageDataStart = 6;

using PageBytes = std::array<std::uint8_t, kPageSize>;

// "+", the page number as four digits (only its low four are kept), ":",
// then the 128 bytes as two upper-case digits each. No line end.
std::string FormatPageLine(std::uint32_t page, const PageBytes& bytes);
// The same into `line`, whose storage is reused: no allocation per page.
void FormatPageLineInto(std::uint32_t page, const std::uint8_t* bytes, std::string& line);

// Reads the two characters at 0-based `pos` as a hexadecimal number, as
// far as they are digits: a pair that is missing or begins with another
// character reads as 0, a digit followed by another character reads as
// that digit. Lower-case digits count.
int LenientPair(std::string_view text, std::size_t pos);

// The fields of a page line at the writer's positions, read leniently, on
// a line that has already been normalised (upper-cased and trimmed).
// Data byte `index` (0..127): positions 7+2i and 8+2i (1-based).
int PageLineByte(std::string_view line, int index);
// The page number's high byte (which = 0, positions 2-3) or low byte
// (which = 1, positions 4-5).
int PageLineNumberByte(std::string_view line, int which);
// Positions 2-5 read as one hexadecimal number (on a whole page line, the
// number the writer compares with the individual data start page).
std::uint32_t PageLineNumber(std::string_view line);

struct SflPage {
  std::uint16_t page = 0;  // high byte * 256 + low byte
  PageBytes bytes{};
};
// The 16-bit sum of a page's data bytes: what the page adds to the
// firmware checksum.
std::uint16_t PageDataSum(const PageBytes& bytes);
// Reads a page line by the lenient rules above; the line is normalised
// first, so lower case and surrounding blanks read the same. Position 6 is
// not examined and nothing is reported: what is not a digit reads as 0.
SflPage ParsePageLine(std::string_view line);

// How the writer takes one line of an image file. A line that begins with
// "+" must be a whole page line: exactly 262 characters once upper-cased
// and trimmed, positions 2-5 and 7-262 hexadecimal digits (position 6 is
// not examined). Anything less is refused rather than read leniently, since
// every missing or unreadable pair would reach the flash as 00h.
enum class ImageLineKind {
  kStop,      // begins with the stop marker: this line and the rest are not sent
  kText,      // does not begin with "+": skipped
  kPage,      // a whole page line
  kNotAPage,  // begins with "+" but is not a whole page line
};
struct ImageLine {
  ImageLineKind kind = ImageLineKind::kText;
  SflPage page;         // kPage: the page number and the 128 bytes, each read from its two digits
  std::string problem;  // kNotAPage: what is wrong, positions counted in the line as read
};
// Lines are compared and checked as read, without an upper-cased copy;
// a page line's digits are read once, while it is checked.
ImageLine ReadImageLine(std::string_view raw, std::string_view stop_marker);

// "" when the normalised `line` is a whole page line, otherwise what is
// wrong with it; positions are counted from 1 plus `offset` (the blanks
// trimmed off the front of the line as read).
std::string PageLineProblem(std::string_view line, std::size_t offset = 0);

// "+" and the four-digit number of the page after the one holding the
// address that `last_address` names in hexadecimal (read as a signed 32-bit
// number; empty or not hexadecimal reads as 0).
std::string StopMarkerFor(std::string_view last_address);

// The highest flash writing last address: the last byte of page FFFE, so
// that the page after it still has a four-digit number.
constexpr std::uint32_t kHighestLastAddress = 0x7FFF7F;
// Whether `last_address` is a flash writing last address: hexadecimal
// digits only (either case, no blanks), 0 to kHighestLastAddress. Any
// other text gives a stop marker at another page (empty, blanks or letters
// read as 0, a wider number loses its high digits), and a write that stops
// there would look complete.
bool IsLastAddress(std::string_view last_address);

// What a write sends (WriteMode), as F2, F3 and F1 ask.
constexpr int kWriteAll = 1;             // the firmware, then the individual data
constexpr int kWriteIndividualData = 2;  // the individual data file alone
constexpr int kWriteFirmware = 3;        // the firmware's pages below the individual data start page

// The last page a flash writing last address lets a write send (read
// leniently: check it with IsLastAddress first).
std::uint32_t LastPageFor(std::string_view last_address);
// The highest page number, for reading without a last address.
constexpr std::uint32_t kHighestPage = 0xFFFF;

// The writer's page selection, one rule for the write and for what info,
// export and the plan count: no page beyond `last_page` (the stop marker
// ends the reading at the page after it, but an image without that page
// would otherwise have its later pages written past the last address);
// the firmware write (kWriteFirmware) sends only the pages below the
// individual data start page, the others every page.
bool PageIsWritten(int write_mode, std::uint32_t page, std::uint32_t individual_start_page, std::uint32_t last_page);

}  // namespace gx5t
