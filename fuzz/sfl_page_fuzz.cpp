// Reads arbitrary bytes as a line of an SFL file, as the writer does, and
// as a flash writing last address. The writer takes a line as a page only
// when it is a whole page line, and then every byte it sends is the exact
// digit pair (no lenient reading is left to fill a gap); every other line
// beginning with "+" is refused with a reason that names a real defect. The
// field readers agree with the whole-line reader, and what the reader
// returns formats and reads back to the same page.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "image/sfl_format.h"
#include "runtime/text.h"

namespace {

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// A whole page line by its definition, written out independently of the
// reader: 262 characters, "+", then hexadecimal digits but at position 6.
bool WholePageLine(std::string_view line) {
  if (line.size() != gx5t::kPageLineLength || line[0] != '+') return false;
  for (std::size_t i = 1; i < line.size(); ++i)
    if (i != 5 && !IsHexDigit(line[i])) return false;
  return true;
}

}  // namespace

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

  // The writer's reading, with the marker taken from the input's own start
  // now and then, so that marker lines are reached too.
  const std::string stop = size > 0 && data[0] % 4 == 0 ? line.substr(0, 5) : "+0400";
  const ImageLine read = ReadImageLine(raw, stop);
  const bool stops = !stop.empty() && line.compare(0, 5, stop) == 0;  // no marker: nothing stops
  const bool text = !stops && (line.empty() || line[0] != '+');
  switch (read.kind) {
    case ImageLineKind::kStop:
      if (!stops || !read.problem.empty()) std::abort();
      break;
    case ImageLineKind::kText:
      if (!text || !read.problem.empty()) std::abort();
      break;
    case ImageLineKind::kPage: {
      if (stops || text || !read.problem.empty() || !WholePageLine(line)) std::abort();
      // What is sent is the line itself: formatting the bytes read gives
      // it back but for position 6.
      std::string expected = line;
      expected[5] = ':';
      if (formatted != expected) std::abort();
      if (PageLineNumber(line) != page.page) std::abort();
      if (read.page.page != page.page || read.page.bytes != page.bytes) std::abort();
      break;
    }
    case ImageLineKind::kNotAPage: {
      if (stops || text || WholePageLine(line) || read.problem.empty()) std::abort();
      // A length, or a position (counted in the line as read) that holds
      // no hexadecimal digit.
      const std::size_t at = read.problem.find(" at position ");
      if (line.size() != kPageLineLength) {
        if (at != std::string::npos) std::abort();
      } else {
        if (at == std::string::npos) std::abort();
        const std::size_t pos = std::strtoul(read.problem.c_str() + at + 13, nullptr, 10);
        if (pos == 0 || pos > raw.size()) std::abort();
        const std::size_t plus = raw.find('+');  // position 1 of the trimmed line
        const char c = UpperAZ(raw.substr(pos - 1, 1))[0];
        if (IsHexDigit(c) || pos - 1 <= plus || pos - 1 == plus + 5) std::abort();
      }
      break;
    }
  }
  return 0;
}
