// Feeds arbitrary bytes, split into lines, to the C data converter. A
// malformed heading or table may be refused with code 9 or 13 and nothing
// else, as a refused line (which the conversion names with its file and
// number), and an input that gives no page line with code 13 at its end;
// every page line is "+", four hexadecimal digits, ":" and 128 bytes of two
// upper-case hexadecimal digits each: no byte text is copied unread.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "image/conversion_files.h"
#include "image/cdata_to_sfl.h"
#include "image/sfl_format.h"
#include "platform/failure.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace gx5t;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  struct Pages : SflOutput {
    std::uint64_t Add(std::string_view line, SflLineKind kind) override {
      if (kind != SflLineKind::kPage) return 0;
      if (line.size() != kPageLineLength || line[0] != '+' || line[5] != ':') std::abort();
      for (std::size_t i = 1; i < line.size(); ++i)
        if (i != 5 && !((line[i] >= '0' && line[i] <= '9') || (line[i] >= 'A' && line[i] <= 'F'))) std::abort();
      return ++count;
    }
    std::string PageLineAt(std::uint64_t) override { std::abort(); }  // each table is one line, never read again
    void ReplacePageLine(std::uint64_t, std::string_view) override { std::abort(); }
    std::uint64_t count = 0;
  } pages;
  CDataToSflConverter converter(pages);
  try {
    while (!input.empty()) {
      const std::size_t end = input.find('\n');
      if (!converter.FeedLine(input.substr(0, end))) break;
      if (end == std::string_view::npos) break;
      input.remove_prefix(end + 1);
    }
    converter.Finish();
  } catch (const RefusedLine& refused) {
    if (refused.code != kIndexOutOfRange && refused.code != kBadInputData) std::abort();
  } catch (const Failure& failure) {
    if (failure.code == kBadInputData && pages.count == 0) return 0;  // no table: no page
    std::abort();  // a refusal that the conversion could not name
  }
  return 0;
}
