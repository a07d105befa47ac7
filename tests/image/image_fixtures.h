#pragma once
// Small builders for image test inputs and the expected SFL lines.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "image/hex_to_sfl.h"
#include "image/sfl_format.h"
#include "runtime/text.h"

namespace gx5t::testing {

using Bytes = std::vector<std::uint8_t>;

// count bytes first, first+1, ... (modulo 256).
inline Bytes Seq(int first, int count) {
  Bytes b;
  for (int i = 0; i < count; ++i) b.push_back(static_cast<std::uint8_t>(first + i));
  return b;
}

// A well-formed Intel HEX record (the count field keeps the low byte of the size).
inline std::string Ihex(std::uint16_t offset, int type, const Bytes& data) {
  std::uint32_t sum = static_cast<std::uint32_t>(data.size()) + (offset >> 8) + (offset & 0xFF) +
                      static_cast<std::uint32_t>(type);
  std::string line = ":" + HexDigits(static_cast<std::uint32_t>(data.size()), 2) + HexDigits(offset, 4) +
                     HexDigits(static_cast<std::uint32_t>(type), 2);
  for (std::uint8_t b : data) {
    line += HexDigits(b, 2);
    sum += b;
  }
  return line + HexDigits((0x100 - (sum & 0xFF)) & 0xFF, 2);
}

// A well-formed S-record of type 0 to 9 (address of 2, 3 or 4 bytes by type).
inline std::string Srec(int type, std::uint32_t address, const Bytes& data) {
  const int address_bytes = (type == 2 || type == 6 || type == 8) ? 3 : (type == 3 || type == 7) ? 4 : 2;
  const std::uint32_t count = static_cast<std::uint32_t>(address_bytes + data.size() + 1);
  std::string line = "S" + std::to_string(type) + HexDigits(count, 2) + HexDigits(address, 2 * address_bytes);
  std::uint32_t sum = count;
  for (int i = 0; i < address_bytes; ++i) sum += (address >> (8 * i)) & 0xFF;
  for (std::uint8_t b : data) {
    line += HexDigits(b, 2);
    sum += b;
  }
  return line + HexDigits(~sum & 0xFF, 2);
}

struct Run {
  int position;
  Bytes bytes;
};
// The page line of `page`: FF except the runs.
inline std::string PageWith(std::uint32_t page, const std::vector<Run>& runs) {
  PageBytes bytes;
  bytes.fill(0xFF);
  for (const Run& r : runs)
    for (std::size_t i = 0; i < r.bytes.size(); ++i) bytes.at(static_cast<std::size_t>(r.position) + i) = r.bytes[i];
  return FormatPageLine(page, bytes);
}

// The page lines of an image (address -> byte) as the converter writes an
// ascending source: every page below `start_page` holding a byte that is
// not FF, in ascending order.
inline std::vector<std::string> NonFfPages(const std::map<std::uint64_t, std::uint8_t>& image,
                                           std::uint64_t start_page) {
  std::map<std::uint64_t, PageBytes> pages;
  for (const auto& [address, value] : image) {
    auto [it, fresh] = pages.try_emplace(address / kPageSize);
    if (fresh) it->second.fill(0xFF);
    it->second[address % kPageSize] = value;
  }
  std::vector<std::string> lines;
  for (const auto& [page, bytes] : pages) {
    if (page >= start_page) continue;
    bool all_ff = true;
    for (std::uint8_t b : bytes) all_ff = all_ff && b == 0xFF;
    if (!all_ff) lines.push_back(FormatPageLine(static_cast<std::uint32_t>(page), bytes));
  }
  return lines;
}

// An SFL file in memory: page lines as they stand, text lines as "T " +
// text, header texts as "H " + text; the place of a line is its index.
class SflLines : public SflOutput {
 public:
  std::uint64_t Add(std::string_view line, SflLineKind kind) override {
    const char* prefix = kind == SflLineKind::kPage ? "" : kind == SflLineKind::kPassThrough ? "T " : "H ";
    lines.push_back(prefix + std::string(line));
    return lines.size() - 1;
  }
  std::string PageLineAt(std::uint64_t place) override { return lines.at(place); }
  void ReplacePageLine(std::uint64_t place, std::string_view line) override { lines.at(place) = line; }
  std::vector<std::string> lines;
};

// Every line the HEX/S-record converter writes for `input`, as SflLines
// holds them; its refusals throw.
inline std::vector<std::string> ConvertHex(const std::vector<std::string>& input, std::uint32_t start_page,
                                           std::vector<ConversionWarning>* warnings = nullptr) {
  SflLines out;
  HexToSflConverter converter(start_page, out);
  for (const std::string& line : input)
    if (!converter.FeedLine(line)) break;
  converter.Finish();
  if (warnings) *warnings = converter.Warnings();
  return out.lines;
}

// The pages a board holds after it has been given the page lines in
// order, each replacing its whole page (address -> byte, FF included).
inline std::map<std::uint64_t, std::uint8_t> BoardAfter(const std::vector<std::string>& lines) {
  std::map<std::uint64_t, std::uint8_t> board;
  for (const std::string& line : lines) {
    if (line.empty() || line[0] != '+') continue;
    const SflPage page = ParsePageLine(line);
    for (int i = 0; i < kPageSize; ++i)
      board[std::uint64_t{page.page} * kPageSize + static_cast<std::uint64_t>(i)] = page.bytes[static_cast<std::size_t>(i)];
  }
  return board;
}

}  // namespace gx5t::testing
