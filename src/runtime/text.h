#pragma once
// Text rules shared by every subsystem. Text values are byte strings of the
// PC code page: upper-casing touches a to z only, trimming removes spaces only.
#include <cstdint>
#include <string>
#include <string_view>

namespace gx5t {

std::string UpperAZ(std::string_view text);
std::string TrimSpaces(std::string_view text);
// Upper-cased and trimmed: how every input line is looked at.
inline std::string Normalise(std::string_view line) { return TrimSpaces(UpperAZ(line)); }

// Reads hexadecimal digits from the start of `text` up to the first
// character that is not one; none reads as 0. Wraps modulo 2^32.
std::uint32_t LenientHex(std::string_view text);
// `value` in upper-case hexadecimal, left-padded with "0" and cut to its
// rightmost `digits` digits.
std::string HexDigits(std::uint32_t value, int digits);

// The typed-name rule: when the fourth character from the end is ".", the
// three characters after it become `extension`; otherwise `appended` is
// added ("." + extension unless a caller's form differs, as ".Hex").
// A name shorter than four characters has no fourth-from-last character and
// gets `appended`.
std::string WithDefaultExtension(std::string_view name, std::string_view extension,
                                 std::string_view appended);

// Rounds to the nearest integer, halves to the even neighbour.
double RoundHalfEven(double value);

}  // namespace gx5t
