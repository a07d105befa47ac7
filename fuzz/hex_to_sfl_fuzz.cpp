// Feeds arbitrary bytes, split into lines, to the HEX/S-record converter.
// The first two bytes choose the start page. Every page line must be a
// well-formed line of a page below the start page holding more than FF.
// Each record is also judged here, independently: the converter must take
// exactly the records that are sound (hexadecimal digits only, a count that
// matches the length, a matching checksum) and refuse the others with code
// 13; code 9 only for data beyond page FFFF, which ends the input.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "image/hex_to_sfl.h"
#include "image/sfl_format.h"
#include "platform/failure.h"
#include "runtime/text.h"

namespace {

// The bytes of the digit pairs from `from` on; false unless the rest of the
// line is an even number of upper-case hexadecimal digits.
bool Pairs(std::string_view line, std::size_t from, std::vector<unsigned>& bytes) {
  bytes.clear();
  if (from > line.size() || (line.size() - from) % 2 != 0) return false;
  for (std::size_t i = from; i < line.size(); i += 2) {
    unsigned value = 0;
    for (char c : line.substr(i, 2)) {
      if (c >= '0' && c <= '9') value = value * 16 + static_cast<unsigned>(c - '0');
      else if (c >= 'A' && c <= 'F') value = value * 16 + static_cast<unsigned>(c - 'A' + 10);
      else return false;
    }
    bytes.push_back(value);
  }
  return true;
}

// Whether a normalised line is a record the converter must take: true for
// a sound record or no record at all (text), false for a spoilt record.
bool Sound(std::string_view line) {
  std::vector<unsigned> b;
  unsigned sum = 0;
  if (!line.empty() && line[0] == ':') {
    if (!Pairs(line, 1, b) || b.size() < 5 || b.size() != b[0] + 5u) return false;
    for (unsigned x : b) sum += x;
    if ((sum & 0xFF) != 0) return false;
    return !((b[3] == 0x02 || b[3] == 0x04) && b[0] != 2);
  }
  if (line.size() >= 2 && line[0] == 'S') {
    const std::string_view lengths = "2234?23432";  // address bytes of S0..S9 ('?': no record)
    const char type = line[1];
    if (type < '0' || type > '9' || type == '4') return true;  // a text line, dropped
    const unsigned address_bytes = static_cast<unsigned>(lengths[static_cast<std::size_t>(type - '0')] - '0');
    if (!Pairs(line, 2, b) || b.empty() || b.size() != b[0] + 1u || b[0] < address_bytes + 1) return false;
    for (std::size_t i = 0; i + 1 < b.size(); ++i) sum += b[i];
    return b.back() == (~sum & 0xFF);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace gx5t;
  if (size < 2) return 0;
  const std::uint32_t start_page = static_cast<std::uint32_t>(data[0]) << 8 | data[1];
  std::string_view input(reinterpret_cast<const char*>(data + 2), size - 2);
  HexToSflConverter converter(start_page, [&](std::string_view line, SflLineKind kind) {
    if (kind != SflLineKind::kPage) {
      if (line.find('\n') != std::string_view::npos) std::abort();  // one text line stays one line
      return;
    }
    if (line.size() != kPageLineLength || line[0] != '+' || line[5] != ':') std::abort();
    if (PageLineNumber(line) >= start_page) std::abort();
    bool all_ff = true;
    for (int i = 0; i < kPageSize; ++i) all_ff = all_ff && PageLineByte(line, i) == 0xFF;
    if (all_ff) std::abort();
  });
  try {
    while (!input.empty()) {
      const std::size_t end = input.find('\n');
      const std::string_view line = input.substr(0, end);
      const bool sound = Sound(Normalise(line));
      try {
        if (!converter.FeedLine(line)) break;
      } catch (const Failure& failure) {
        if (failure.code == kIndexOutOfRange && sound) return 0;  // beyond page FFFF: the input ends here
        if (failure.code != kBadInputData || sound) std::abort();
        return 0;
      }
      if (!sound) std::abort();  // a spoilt record was taken
      if (converter.PagePosition() < 0 || converter.PagePosition() >= kPageSize) std::abort();
      if (end == std::string_view::npos) break;
      input.remove_prefix(end + 1);
    }
    converter.Finish();
  } catch (const Failure&) {
    std::abort();  // Finish writes; it has nothing to refuse
  }
  return 0;
}
