// Feeds arbitrary bytes, split into lines, to the C data converter. A
// malformed table may fail with code 5 or 9 and nothing else; every page
// line is a heading and 128 two-character byte texts.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "image/fhenkanc/cdata_to_sfl.h"
#include "image/sfl_format.h"
#include "platform/failure.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace gx5t;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  CDataToSflConverter converter([&](std::string_view line, SflLineKind kind) {
    if (kind == SflLineKind::kPage && (line.size() != kPageLineLength || line[0] != '+' || line[5] != ':'))
      std::abort();
  });
  try {
    while (!input.empty()) {
      const std::size_t end = input.find('\n');
      if (!converter.FeedLine(input.substr(0, end))) break;
      if (end == std::string_view::npos) break;
      input.remove_prefix(end + 1);
    }
    converter.Finish();
  } catch (const Failure& failure) {
    if (failure.code != kIllegalArgument && failure.code != kIndexOutOfRange) std::abort();
  }
  return 0;
}
