// Reads arbitrary bytes as a line of an SFL file, as the writer does, and
// as a flash writing last address. The field readers must agree with the
// whole-line reader, and what the reader returns must format and read back
// to the same page.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "image/sfl_format.h"
#include "shell/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace gx5t;
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  const SflPage page = ParsePageLine(raw);
  const std::string line = Normalise(raw);
  if (page.page != PageLineNumberByte(line, 0) * 256 + PageLineNumberByte(line, 1)) std::abort();
  for (int i = 0; i < kPageSize; ++i)
    if (page.bytes[static_cast<std::size_t>(i)] != PageLineByte(line, i)) std::abort();
  (void)PageLineNumber(line);
  const std::string formatted = FormatPageLine(page.page, page.bytes);
  const SflPage again = ParsePageLine(formatted);
  if (formatted.size() != kPageLineLength || again.page != page.page || again.bytes != page.bytes) std::abort();
  const std::string marker = StopMarkerFor(raw);
  if (marker.size() != 5 || marker[0] != '+') std::abort();
  return 0;
}
