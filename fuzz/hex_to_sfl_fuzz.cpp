// Feeds arbitrary bytes, split into lines, to the HEX/S-record converter.
// The first two bytes choose the start page. Every page line must be a
// well-formed line of a page below the start page holding more than FF.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "image/fhenkan/hex_to_sfl.h"
#include "image/sfl_format.h"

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
  while (!input.empty()) {
    const std::size_t end = input.find('\n');
    const std::string_view line = input.substr(0, end);
    if (!converter.FeedLine(line)) break;
    if (converter.PagePosition() < 0 || converter.PagePosition() >= kPageSize) std::abort();
    if (end == std::string_view::npos) break;
    input.remove_prefix(end + 1);
  }
  converter.Finish();
  return 0;
}
