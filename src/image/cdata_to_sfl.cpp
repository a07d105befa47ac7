/*
 * Turns C source holding page tables into SFL lines, one input line at a time. FeedLine normalises
 * a line and blanks its comments; outside a table it looks for a heading, whose address
 * ParseTableHeading makes into the page prefix, and inside one TableText collects the byte texts.
 * When the table closes, WritePage joins prefix and bytes into one page line. The open comment,
 * brace depth and fill position carry over from line to line, so lines must come in file order and
 * Finish must follow the last.
 */
#include "image/cdata_to_sfl.h"

#include <algorithm>

#include "image/conversion_files.h"
#include "platform/failure.h"
#include "runtime/text.h"

namespace gx5t {

namespace {
constexpr std::uint64_t kLastAddress = (std::uint64_t{kHighestPage} + 1) * kPageSize - 1;  // the last byte of page FFFF

// Only capital letters count as digits, so the text must already be in upper case.
bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }
unsigned HexValue(char c) { return c <= '9' ? static_cast<unsigned>(c - '0') : static_cast<unsigned>(c - 'A' + 10); }
bool IsWordChar(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == '_'; }

// The address literal "0X..." at `at` of the heading, as a C compiler reads
// it: hexadecimal digits, an integer suffix (U, L) at most, then no further
// letter or digit. It must start a page a page line can number.
std::uint32_t HeadingAddress(std::string_view line, std::size_t at) {
  std::size_t end = at + 2;
  std::uint64_t address = 0;
  while (end < line.size() && IsHexDigit(line[end])) {
    // Held at one past the last address, so that a very long literal cannot wrap round 64 bits and
    // come out as a valid address.
    address = std::min<std::uint64_t>(address << 4 | HexValue(line[end]), kLastAddress + 1);
    ++end;
  }
  const std::size_t digits = end - at - 2;
  while (end < line.size() && (line[end] == 'U' || line[end] == 'L')) ++end;
  // Whatever follows the suffix must not continue the word: "0X1280UL" passes, "0X12G" does not.
  if (digits == 0 || (end < line.size() && IsWordChar(line[end])))
    throw RefusedLine(kBadInputData, "the table's address is not a hexadecimal number");
  const std::string text(line.substr(at + 2, digits));
  if (address > kLastAddress)
    throw RefusedLine(kBadInputData, "address " + text + " lies beyond page FFFF");
  // With 128-byte pages, 0x1234 is refused as 52 bytes into page 0024.
  if (address % kPageSize != 0)
    throw RefusedLine(kBadInputData, "address " + text + " is " + std::to_string(address % kPageSize) +
                                         " bytes into page " + HexDigits(static_cast<std::uint32_t>(address / kPageSize), 4) +
                                         ", not the start of a page");
  return static_cast<std::uint32_t>(address);
}
}  // namespace

std::string MaskComments(std::string_view line, bool& in_comment) {
  std::string code(line);
  char quote = 0;
  for (std::size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    const char next = i + 1 < code.size() ? code[i + 1] : '\0';
    if (in_comment) {
      if (c == '*' && next == '/') {
        // The "/" is blanked as well, or the next round could take it for the start of a new
        // comment.
        code[i + 1] = ' ';
        in_comment = false;
      }
      code[i] = ' ';
    } else if (quote != 0) {
      // Skips the escaped character, so that \" does not end the literal.
      if (c == '\\') ++i;
      else if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '/' && next == '/') {
      code.replace(i, std::string::npos, code.size() - i, ' ');
      break;
    } else if (c == '/' && next == '*') {
      code[i] = code[i + 1] = ' ';
      ++i;
      in_comment = true;
    }
  }
  return code;
}

std::string ParseTableHeading(std::string_view heading) {
  bool in_comment = false;
  const std::string code = MaskComments(heading, in_comment);
  std::size_t at = std::string::npos;
  // Searched in the masked text, so an "@" inside a comment does not count. Once one is found,
  // there is no falling back to another literal of the line.
  if (const std::size_t sign = code.find('@'); sign != std::string::npos) {
    at = code.find_first_not_of(" \t", sign + 1);
    if (at == std::string::npos || code.compare(at, 2, "0X") != 0)
      throw RefusedLine(kBadInputData, "the address after @ is not a 0x literal");
  } else {
    // The first "0X" that starts a word, in a comment or in the
    // declaration before its "{", outside the brackets of an array size.
    const std::size_t brace = code.find('{');
    int brackets = 0;
    for (std::size_t i = 0; i + 1 < heading.size() && at == std::string::npos; ++i) {
      // Masking keeps the length, so a character that differs from its masked copy lies in a
      // comment. In "BYTE _ROM T[0X80] = { // 0X1280" the brackets rule out 0X80, and the
      // comment's 0X1280 is taken although it follows the brace.
      const bool comment = code[i] != heading[i];
      if (!comment && code[i] == '[') ++brackets;
      if (!comment && code[i] == ']' && brackets > 0) --brackets;
      if (heading.compare(i, 2, "0X") == 0 && (i == 0 || !IsWordChar(heading[i - 1])) &&
          (comment || (brackets == 0 && i < brace)))
        at = i;
    }
    if (at == std::string::npos) throw RefusedLine(kBadInputData, "the heading gives no 0x address for the table");
  }
  // `at` fits the unmasked heading too, as both have the same length. Address 0x1280 divided by
  // 128 is page 0x25, giving "+0025:".
  return "+" + HexDigits(HeadingAddress(heading, at) / kPageSize, 4) + ":";
}

std::string CDataInputName(std::string_view typed) {
  std::string name(typed);
  // Only the last letter is tested: "DATA" becomes "DATA.C", but "ABC" stays as typed.
  if (name.empty() || (name.back() != 'C' && name.back() != 'c')) name += ".C";
  return name;
}

CDataToSflConverter::CDataToSflConverter(SflOutput& out) : out_(out) {
  PageTexts.fill("FF");
}

bool CDataToSflConverter::FeedLine(std::string_view raw) {
  ++line_number_;
  line_ = Normalise(raw);
  // Saved before MaskComments updates the state: a line that begins inside a comment is no heading
  // even if the comment closes on it.
  const bool commented = in_comment_;
  code_ = MaskComments(line_, in_comment_);
  // Tested before everything else, so "END" inside a table reaches TableText and is refused as no
  // byte.
  if (in_table_) {
    TableText(code_);
    return true;
  }
  if (commented) return true;  // a heading or END inside a comment is no heading, no end
  if (line_ == "END") return false;
  if (line_.starts_with("BYTE _ROM")) {
    out_.Add(line_, SflLineKind::kPassThrough);
    // Resets the bytes of the table before; without this a short table would end in them instead
    // of "FF".
    PageTexts.fill("FF");
    heading_ = ParseTableHeading(line_);
    heading_line_ = line_number_;
    next_ = 0;
    depth_ = 0;
    need_byte_ = true;
    in_table_ = true;
    // A heading without "{" leaves depth_ at 0, and the "{" of a later line raises it to 1.
    // Otherwise the rest of this line is read at once, so a table may open and close on its
    // heading line.
    if (const std::size_t brace = code_.find('{'); brace != std::string::npos) {
      depth_ = 1;
      TableText(std::string_view(code_).substr(brace + 1));
    }
  } else if (line_.starts_with("//")) {
    out_.Add(line_, SflLineKind::kPassThrough);
  }
  return true;
}

namespace {
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }
bool IsSeparator(char c) { return IsBlank(c) || c == ',' || c == '{' || c == '}' || c == ';'; }
}  // namespace

// The literals of a table as a C compiler reads them, comments already
// blanked: a byte is "0X" and one or two hexadecimal digits; commas and
// blanks separate them (a missing comma loses no byte, an empty element
// would); inner braces are read through in order. The table ends at the
// "}" that closes its first "{", or at a ";".
void CDataToSflConverter::TableText(std::string_view code) {
  std::size_t i = 0;
  while (i < code.size()) {
    const char c = code[i];
    if (IsBlank(c)) {
      ++i;
    } else if (c == '{') {
      ++depth_;
      need_byte_ = true;
      ++i;
    } else if (c == '}' && depth_ > 1) {
      --depth_;
      // A comma may follow an inner "}", as in "{0X01},{0X02}".
      need_byte_ = false;
      ++i;
    } else if (c == '}' || c == ';') {
      // One ";" may follow the closing "}" and nothing more, since the rest of the line would
      // otherwise be dropped unread. need_byte_ is not looked at here, so a comma after the last
      // byte is allowed.
      std::size_t rest = code.find_first_not_of(" \t\r\f\v", i + 1);
      if (c == '}' && rest != std::string_view::npos && code[rest] == ';') rest = code.find_first_not_of(" \t\r\f\v", rest + 1);
      if (rest != std::string_view::npos)
        throw RefusedLine(kBadInputData, "text after the end of the table of page " + heading_.substr(1, 4));
      WritePage();
      return;
    } else if (c == ',') {
      if (need_byte_) throw RefusedLine(kBadInputData, "a comma with no byte before it");
      need_byte_ = true;
      ++i;
    } else {
      std::size_t end = i;
      while (end < code.size() && !IsSeparator(code[end])) ++end;
      const std::string_view text = code.substr(i, end - i);
      // The length is tested first, which keeps text[2] and text[3] within the text.
      if (text.size() < 3 || text.size() > 4 || !text.starts_with("0X") || !IsHexDigit(text[2]) ||
          (text.size() == 4 && !IsHexDigit(text[3])))
        throw RefusedLine(kBadInputData, "\"" + std::string(text) + "\" is not a byte: 0x and one or two hexadecimal digits");
      // next_ runs on across inner braces and lines, so the limit holds for the whole table.
      if (next_ >= PageTexts.size())
        throw RefusedLine(kIndexOutOfRange, "more than 128 byte literals in the table of page " + heading_.substr(1, 4));
      // A single digit gets a leading zero, "0X5" becoming "05", because the page line needs two
      // characters for each byte.
      PageTexts[next_++] = text.size() == 3 ? "0" + std::string(text.substr(2)) : std::string(text.substr(2));
      need_byte_ = false;
      i = end;
    }
  }
}

void CDataToSflConverter::Finish() {
  // An open table still gives its page, with "FF" for what did not arrive. This comes before the
  // test below, so a file whose only table is unclosed does count as having a page.
  if (in_table_) {
    warnings_.push_back({heading_line_, "the table of page " + heading_.substr(1, 4) + " is not closed by \"}\" or \";\": the file may be cut short"});
    WritePage();
  }
  if (!wrote_a_page_) {
    const std::string text = "no page to write: the file holds no BYTE _ROM table";
    throw Failure(kBadInputData, text, text);
  }
}

void CDataToSflConverter::WritePage() {
  page_line_ = heading_;
  // All 128 entries are joined, filled or not: a table of three literals gives those and 125 times
  // "FF".
  for (const std::string& text : PageTexts) page_line_ += text;
  out_.Add(page_line_, SflLineKind::kPage);
  wrote_a_page_ = true;
  // Sends FeedLine back to looking for headings.
  in_table_ = false;
}

std::vector<std::string> ConvertCDataFile(Runtime& rt, const std::string& input, const std::string& output,
                                          bool refuse_warnings) {
  return ConvertFile(rt, input, output, refuse_warnings, [](SflOutput& sfl) { return CDataToSflConverter(sfl); });
}

}  // namespace gx5t
