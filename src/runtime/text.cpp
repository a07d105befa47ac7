/*
 * Applies plain byte rules to text, without the locale, so bytes above 127 pass through unchanged.
 */
#include "runtime/text.h"

#include <cmath>

namespace gx5t {

std::string UpperAZ(std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

std::string TrimSpaces(std::string_view text) {
  std::size_t b = text.find_first_not_of(' ');
  if (b == std::string_view::npos) return "";
  std::size_t e = text.find_last_not_of(' ');
  return std::string(text.substr(b, e - b + 1));
}

std::uint32_t LenientHex(std::string_view text) {
  std::uint32_t v = 0;
  for (char c : text) {
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else break;
    // A ninth digit pushes the first one out: "123456789" reads as 23456789h.
    v = v * 16 + static_cast<std::uint32_t>(d);
  }
  return v;
}

std::string HexDigits(std::uint32_t value, int digits) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string s(static_cast<std::size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, value >>= 4) s[static_cast<std::size_t>(i)] = kDigits[value & 15];
  return s;
}

std::string WithDefaultExtension(std::string_view name, std::string_view extension,
                                 std::string_view appended) {
  std::string s(name);
  // With "HEX" and ".HEX", "A.BIN" becomes "A.HEX", but "AB.C" becomes "AB.C.HEX", since its dot
  // is not fourth from the end.
  if (s.size() >= 4 && s[s.size() - 4] == '.') return s.substr(0, s.size() - 3) + std::string(extension);
  return s + std::string(appended);
}

// nearbyint follows the current rounding mode; the default one turns 2.5 into 2 and 3.5 into 4.
double RoundHalfEven(double value) { return std::nearbyint(value); }

}  // namespace gx5t
