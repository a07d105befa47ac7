/*
 * Turns 128-byte flash pages into "+PPPP:" text lines and back, and decides which lines and pages
 * a write takes. There are two ways of reading: ParsePageLine normalises the line and lets
 * unreadable digits count as 0, while ReadImageLine classifies the raw line and refuses a damaged
 * page, calling PageLineProblem for the wording. Both look digits up in constant tables built at
 * compile time, and no function here keeps state between calls. StopMarkerFor and LastPageFor
 * derive their two limits from the same last address.
 */
#include "image/sfl_format.h"

#include <algorithm>
#include <cstring>

#include "runtime/text.h"

namespace gx5t {

namespace {
constexpr char kHexDigit[] = "0123456789ABCDEF";

// The two upper-case digits of every byte value.
struct DigitPairs {
  // Before C++20 a constexpr constructor must initialise every member, hence `pair{}` although the
  // loop fills all of it.
  constexpr DigitPairs() : pair{} {
    for (int b = 0; b < 256; ++b) {
      pair[b][0] = kHexDigit[b >> 4];
      pair[b][1] = kHexDigit[b & 15];
    }
  }
  // No terminating zero: entry A5h is just 'A' and '5', so it has to be copied by length.
  char pair[256][2];
};
constexpr DigitPairs kDigitPairs;

// Digit value, or -1 for a character that is not a hexadecimal digit.
constexpr std::array<std::int8_t, 256> MakeDigitTable() {
  std::array<std::int8_t, 256> t{};
  // Without this fill every other character would read as the digit 0. The element type is signed
  // so that it can hold -1.
  for (auto& v : t) v = -1;
  for (int c = '0'; c <= '9'; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - '0');
  for (int c = 'A'; c <= 'F'; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - 'A' + 10);
  for (int c = 'a'; c <= 'f'; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - 'a' + 10);
  return t;
}
constexpr std::array<std::int8_t, 256> kDigitValue = MakeDigitTable();

// A position past the end counts as a non-digit, so callers need no length check. The cast keeps
// characters from 80h up from becoming a negative index.
inline int DigitAt(std::string_view text, std::size_t pos) {
  return pos < text.size() ? kDigitValue[static_cast<unsigned char>(text[pos])] : -1;
}
}  // namespace

// `bytes` must point to at least kPageSize readable bytes. Whatever `line` held before is
// overwritten completely.
void FormatPageLineInto(std::uint32_t page, const std::uint8_t* bytes, std::string& line) {
  line.resize(kPageLineLength);
  line[0] = '+';
  // Filled from the right, one digit per four bits: page 12345h leaves "2345".
  for (int i = 3; i >= 0; --i, page >>= 4) line[1 + static_cast<std::size_t>(i)] = kHexDigit[page & 15];
  line[5] = ':';
  char* out = line.data() + kPageDataStart;
  for (int i = 0; i < kPageSize; ++i, out += 2) std::memcpy(out, kDigitPairs.pair[bytes[i]], 2);
}

std::string FormatPageLine(std::uint32_t page, const PageBytes& bytes) {
  std::string line;
  FormatPageLineInto(page, bytes.data(), line);
  return line;
}

int LenientPair(std::string_view text, std::size_t pos) {
  // "A5" gives 10 * 16 + 5 = 165, but "7G" gives 7, not 70h.
  int high = DigitAt(text, pos);
  if (high < 0) return 0;
  int low = DigitAt(text, pos + 1);
  return low < 0 ? high : high * 16 + low;
}

int PageLineByte(std::string_view line, int index) {
  // `index` is not checked. The last one, 127, reads offsets 260 and 261, the end of a whole line.
  return LenientPair(line, kPageDataStart + 2 * static_cast<std::size_t>(index));
}

int PageLineNumberByte(std::string_view line, int which) {
  return LenientPair(line, which == 0 ? 1 : 3);
}

std::uint32_t PageLineNumber(std::string_view line) {
  // The length test keeps substr from throwing on an empty line.
  return line.size() > 1 ? LenientHex(line.substr(1, 4)) : 0;
}

std::uint16_t PageDataSum(const PageBytes& bytes) {
  unsigned sum = 0;
  for (const std::uint8_t byte : bytes) sum += byte;
  // At most 128 * 255 = 32640, so the cast to 16 bits loses nothing.
  return static_cast<std::uint16_t>(sum);
}

SflPage ParsePageLine(std::string_view raw) {
  const std::string line = Normalise(raw);
  SflPage page;
  // Each half is read on its own: "+1G23:" gives 1 * 256 + 23h, page 0123h.
  page.page = static_cast<std::uint16_t>(PageLineNumberByte(line, 0) * 256 + PageLineNumberByte(line, 1));
  for (int i = 0; i < kPageSize; ++i) page.bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(PageLineByte(line, i));
  return page;
}

std::string PageLineProblem(std::string_view line, std::size_t offset) {
  // The length comes first, as the loop below indexes the line without further checks.
  if (line.size() != kPageLineLength)
    return std::to_string(line.size()) + (line.size() == 1 ? " character" : " characters") + ", not " +
           std::to_string(kPageLineLength);
  for (std::size_t pos = 1; pos < kPageLineLength; ++pos) {
    if (pos == kPageDataStart - 1 || DigitAt(line, pos) >= 0) continue;
    const auto c = static_cast<unsigned char>(line[pos]);
    // Blanks, control characters and bytes from 7Fh up would be invisible or garbled in a message,
    // so they are shown by value.
    const std::string shown = c > ' ' && c < 0x7F ? "\"" + std::string(1, static_cast<char>(c)) + "\""
                                                   : "byte " + HexDigits(c, 2) + "h";
    return shown + " at position " + std::to_string(pos + 1 + offset) + " is no hex digit";
  }
  return {};
}

namespace {
// The stop marker is upper case: the line's first characters compare
// with it as upper-cased, as far as the line has five.
bool BeginsWithMarker(std::string_view line, std::string_view stop_marker) {
  // A line shorter than the marker never matches: "+010" gives n = 4 against the five characters
  // of "+0100". An empty marker stops nothing.
  const std::size_t n = std::min<std::size_t>(5, line.size());
  if (stop_marker.empty() || stop_marker.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    char c = line[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != stop_marker[i]) return false;
  }
  return true;
}

// Reads a trimmed line of kPageLineLength characters into `page`; false
// when a position but 6 holds no hexadecimal digit (either case).
bool ReadWholePageLine(std::string_view line, SflPage& page) {
  // A non-digit reads as all bits set, so one test at the end finds it.
  const auto digit = [&](std::size_t pos) {
    return static_cast<unsigned>(kDigitValue[static_cast<unsigned char>(line[pos])]);
  };
  // A valid digit sets only the low four bits, so the OR stays below 16 until a -1, widened to all
  // ones, enters it.
  unsigned seen = digit(1) | digit(2) | digit(3) | digit(4);
  page.page = static_cast<std::uint16_t>(digit(1) << 12 | digit(2) << 8 | digit(3) << 4 | digit(4));
  for (std::size_t i = 0, pos = kPageDataStart; i < kPageSize; ++i, pos += 2) {
    const unsigned high = digit(pos), low = digit(pos + 1);
    seen |= high | low;
    // After a non-digit this stores junk, so `page` is meaningless when the result is false.
    page.bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return seen < 16;
}
}  // namespace

ImageLine ReadImageLine(std::string_view raw, std::string_view stop_marker) {
  ImageLine read;
  const std::size_t leading = raw.find_first_not_of(' ');
  if (leading == std::string_view::npos) return read;  // empty or blank: text
  const std::string_view line = raw.substr(leading, raw.find_last_not_of(' ') + 1 - leading);
  // Tested before the page case, because a marker line also begins with "+" and could be a whole
  // page line.
  if (BeginsWithMarker(line, stop_marker)) {
    read.kind = ImageLineKind::kStop;
  } else if (line[0] != '+') {
    read.kind = ImageLineKind::kText;
  } else if (line.size() == kPageLineLength && ReadWholePageLine(line, read.page)) {
    read.kind = ImageLineKind::kPage;
  } else {
    read.kind = ImageLineKind::kNotAPage;
    // Clears what a failed ReadWholePageLine left behind.
    read.page = SflPage{};
    read.problem = PageLineProblem(UpperAZ(line), leading);
  }
  return read;
}

std::string StopMarkerFor(std::string_view last_address) {
  // "FFFF" is 65535; 65535 / 128 + 1 = 512, which gives "+0200".
  const auto address = static_cast<std::int32_t>(LenientHex(last_address));
  // The integer part of the quotient (toward zero), as the address is signed.
  const std::int64_t page = static_cast<std::int64_t>(address) / kPageSize + 1;
  return "+" + HexDigits(static_cast<std::uint32_t>(page), 4);
}

bool IsLastAddress(std::string_view last_address) {
  if (last_address.empty()) return false;
  for (std::size_t i = 0; i < last_address.size(); ++i)
    if (DigitAt(last_address, i) < 0) return false;
  // Leading zeros aside, at most the six digits of the highest address
  // (more would overflow the reading).
  const std::string_view significant = last_address.substr(std::min(last_address.find_first_not_of('0'), last_address.size()));
  // 7FFF80 has six digits but is refused: it lies in page FFFF, and the next page would need five
  // digits.
  return significant.size() <= 6 && LenientHex(significant) <= kHighestLastAddress;
}

std::uint32_t LastPageFor(std::string_view last_address) { return LenientHex(last_address) / kPageSize; }

bool PageIsWritten(int write_mode, std::uint32_t page, std::uint32_t individual_start_page, std::uint32_t last_page) {
  // The last page itself is still written, the individual data start page is not in a firmware
  // write.
  return page <= last_page && (write_mode != kWriteFirmware || page < individual_start_page);
}

}  // namespace gx5t
