#include "image/cdata_to_sfl.h"

#include <algorithm>

#include "image/conversion_files.h"
#include "platform/failure.h"
#include "runtime/text.h"

namespace gx5t {

std::size_t FindHexPrefix(std::string_view line) {
  const std::size_t at = line.find("0X");
  return at == std::string_view::npos ? 0 : at + 1;
}

std::string_view NextByteText(std::string_view& line) {
  const std::size_t p = FindHexPrefix(line);
  // The two characters occupy 1-based positions p+2 and p+3.
  if (line.size() < p + 3) throw RefusedLine(kIllegalArgument, "a table line ends before its byte");
  const std::string_view text = line.substr(p + 1, 2);
  line.remove_prefix(p + 3);
  return text;
}

namespace {
constexpr std::uint64_t kLastAddress = 0x7FFFFF;  // the last byte of page FFFF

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
    address = std::min<std::uint64_t>(address << 4 | HexValue(line[end]), kLastAddress + 1);
    ++end;
  }
  const std::size_t digits = end - at - 2;
  while (end < line.size() && (line[end] == 'U' || line[end] == 'L')) ++end;
  if (digits == 0 || (end < line.size() && IsWordChar(line[end])))
    throw RefusedLine(kBadInputData, "the table's address is not a hexadecimal number");
  const std::string text(line.substr(at + 2, digits));
  if (address > kLastAddress)
    throw RefusedLine(kBadInputData, "address " + text + " lies beyond page FFFF");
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
        code[i + 1] = ' ';
        in_comment = false;
      }
      code[i] = ' ';
    } else if (quote != 0) {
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
  if (const std::size_t sign = code.find('@'); sign != std::string::npos) {
    at = code.find_first_not_of(' ', sign + 1);
    if (at == std::string::npos || code.compare(at, 2, "0X") != 0)
      throw RefusedLine(kBadInputData, "the address after @ is not a 0x literal");
  } else {
    // The first "0X" that starts a word, in a comment or in the
    // declaration before its "{", outside the brackets of an array size.
    const std::size_t brace = code.find('{');
    int brackets = 0;
    for (std::size_t i = 0; i + 1 < heading.size() && at == std::string::npos; ++i) {
      const bool comment = code[i] != heading[i];
      if (!comment && code[i] == '[') ++brackets;
      if (!comment && code[i] == ']' && brackets > 0) --brackets;
      if (heading.compare(i, 2, "0X") == 0 && (i == 0 || !IsWordChar(heading[i - 1])) &&
          (comment || (brackets == 0 && i < brace)))
        at = i;
    }
    if (at == std::string::npos) throw RefusedLine(kBadInputData, "the heading gives no 0x address for the table");
  }
  return "+" + HexDigits(HeadingAddress(heading, at) / kPageSize, 4) + ":";
}

std::string CDataInputName(std::string_view typed) {
  std::string name(typed);
  if (name.empty() || (name.back() != 'C' && name.back() != 'c')) name += ".C";
  return name;
}

CDataToSflConverter::CDataToSflConverter(SflOutput& out) : out_(out) {
  PageTexts.fill("FF");
}

bool CDataToSflConverter::FeedLine(std::string_view raw) {
  line_ = Normalise(raw);
  if (in_table_) {
    TableLine(line_);
    return true;
  }
  if (line_ == "END") return false;
  if (line_.starts_with("BYTE _ROM")) {
    out_.Add(line_, SflLineKind::kPassThrough);
    PageTexts.fill("FF");
    heading_ = ParseTableHeading(line_);
    next_ = 0;
    in_table_ = true;
  } else if (line_.starts_with("//")) {
    out_.Add(line_, SflLineKind::kPassThrough);
  }
  return true;
}

// At least one literal per line, and more while four or more characters
// remain; a line whose rest ends in ";" ends the table. A line too short to
// hold a literal and without "0X" holds none: the "};" that xxd -i puts on
// a line of its own ends the table, an empty line or a lone "}" adds nothing.
void CDataToSflConverter::TableLine(std::string_view rest) {
  if (rest.size() < 3 && FindHexPrefix(rest) == 0) {
    if (!rest.empty() && rest.back() == ';') WritePage();
    return;
  }
  do {
    if (next_ >= PageTexts.size())
      throw RefusedLine(kIndexOutOfRange, "more than 128 byte literals in the table " + heading_);
    PageTexts[next_++] = NextByteText(rest);
  } while (rest.size() >= 4);
  if (!rest.empty() && rest.back() == ';') WritePage();
}

void CDataToSflConverter::Finish() {
  if (in_table_) WritePage();
  if (!wrote_a_page_) {
    const std::string text = "no page to write: the file holds no BYTE _ROM table";
    throw Failure(kBadInputData, text, text);
  }
}

void CDataToSflConverter::WritePage() {
  page_line_ = heading_;
  for (const std::string& text : PageTexts) page_line_ += text;
  out_.Add(page_line_, SflLineKind::kPage);
  wrote_a_page_ = true;
  in_table_ = false;
}

std::vector<std::string> ConvertCDataFile(Runtime& rt, const std::string& input, const std::string& output,
                                          bool refuse_warnings) {
  return ConvertFile(rt, input, output, refuse_warnings, [](SflOutput& sfl) { return CDataToSflConverter(sfl); });
}

}  // namespace gx5t
