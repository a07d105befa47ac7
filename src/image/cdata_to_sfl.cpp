#include "image/cdata_to_sfl.h"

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

std::string ParseTableHeading(std::string_view heading) {
  const std::size_t p = FindHexPrefix(heading);
  const std::uint32_t address = p == 0 ? 0 : LenientHex(heading.substr(p + 1, 5));
  const auto page = static_cast<std::uint32_t>(RoundHalfEven(address / static_cast<double>(kPageSize)));
  return "+" + HexDigits(page, 4) + ":";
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
