/*
 * Turns a ProductionRecord into one line of JSON and turns arbitrary bytes into reversible UTF-8
 * text. RecordText is the base: RecordJsonText runs on its result and adds the JSON escapes, and
 * FormatRecordLine builds the line from such strings. RecordTextBytes undoes RecordText, so the
 * two must agree on what counts as an escape. The functions share no state and can be called in
 * any order.
 */
#include "records/production_record.h"

#include <cstdio>
#include <string>
#include <ctime>

namespace gx5t {

namespace {

// Encoder and decoder both use this test. If one accepted a digit the other did not, a literal
// "%4a" would come back changed.
bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// Length of the UTF-8 character at `s[i]`, 0 when none starts there
// (overlong forms, surrogates and code points above U+10FFFF are none).
std::size_t Utf8Length(std::string_view s, std::size_t i) {
  // `b` does not check the end of the string; `cont` does, so bytes after the first are read only
  // once `cont` has accepted them.
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const auto cont = [&](std::size_t k) { return i + k < s.size() && (b(k) & 0xC0) == 0x80; };
  const unsigned char c = b(0);
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (!cont(1) || !cont(2)) return 0;
    if (c == 0xE0 && b(1) < 0xA0) return 0;   // overlong
    if (c == 0xED && b(1) >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    if (c == 0xF0 && b(1) < 0x90) return 0;   // overlong
    if (c == 0xF4 && b(1) >= 0x90) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

// The text is "%" and two digits, which with the terminating zero fills the four bytes exactly.
void AppendHexByte(std::string& out, unsigned char c) {
  char text[4];
  std::snprintf(text, sizeof text, "%%%02X", c);
  out += text;
}

}  // namespace

std::string RecordJsonText(std::string_view bytes) {
  const std::string text = RecordText(bytes);
  std::string out = "\"";
  // Bytes from 0x80 up are copied as they stand, because RecordText has already made the text
  // valid UTF-8.
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"') out += "\\\"";
    else if (c == '\\') out += "\\\\";
    else if (c < 0x20 || c == 0x7F) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else {
      out += ch;
    }
  }
  return out + "\"";
}

namespace {

std::string Json(std::string_view bytes) { return RecordJsonText(bytes); }
std::string JsonOrNull(std::string_view bytes) { return bytes.empty() ? "null" : Json(bytes); }

}  // namespace

std::string RecordText(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const char c = bytes[i];
    // Only the "%" is replaced, so "%41" becomes "%2541". A "%" among the last two bytes cannot
    // start an escape and passes through.
    if (c == '%' && i + 2 < bytes.size() && IsHexDigit(bytes[i + 1]) &&
        IsHexDigit(bytes[i + 2])) {
      AppendHexByte(out, '%');
      ++i;
      continue;
    }
    // A bad byte is escaped alone and the scan resumes at the next one: a cut-off E2 82 at the end
    // gives "%E2%82".
    const std::size_t n = Utf8Length(bytes, i);
    if (n == 0) {
      AppendHexByte(out, static_cast<unsigned char>(c));
      ++i;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string RecordTextBytes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Decoded bytes are not scanned again, so "%2541" gives "%41" and not "A". The digit test also
    // keeps std::stoi from throwing.
    if (text[i] == '%' && i + 2 < text.size() && IsHexDigit(text[i + 1]) && IsHexDigit(text[i + 2])) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string FormatRecordLine(const ProductionRecord& r) {
  std::string images = "[";
  for (const RecordImage& image : r.images) {
    // A length above 1 means an image already follows the "[", so a comma is due.
    if (images.size() > 1) images += ",";
    images += "{\"path\":" + Json(image.path) + ",\"sha256\":" + JsonOrNull(image.sha256) +
              ",\"pages\":" + (image.pages >= 0 ? std::to_string(image.pages) : "null") +
              ",\"image_checksum\":" + JsonOrNull(image.image_checksum) + "}";
  }
  images += "]";
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.3f", r.seconds);
  // The fields written as null when empty are the ones that RecordStore::Add stores as NULL; keep
  // both in step. Line breaks inside texts are escaped, so the record stays on one line.
  return "{\"schema\":" + std::to_string(r.schema) + ",\"build\":" + Json(r.build) +
         ",\"station\":" + Json(r.station) + ",\"operator\":" + Json(r.operator_name) +
         ",\"board_id\":" + JsonOrNull(r.board_id) + ",\"config\":" + Json(r.config) +
         ",\"config_sha256\":" + JsonOrNull(r.config_sha256) + ",\"mode\":" + Json(r.mode) +
         ",\"port\":" + JsonOrNull(r.port) + ",\"device\":" + JsonOrNull(r.device) +
         ",\"stable_device\":" + JsonOrNull(r.stable_device) + ",\"images\":" + images +
         ",\"firmware_checksum\":" + JsonOrNull(r.firmware_checksum) + ",\"retries\":" + std::to_string(r.retries) +
         ",\"pages_written\":" + std::to_string(r.pages_written) + ",\"start_time\":" + Json(r.start_time) +
         ",\"end_time\":" + Json(r.end_time) + ",\"seconds\":" + seconds + ",\"status\":" + std::to_string(r.status) +
         ",\"ng_code\":" + std::to_string(r.ng_code) + ",\"message\":" + Json(r.message) + "}";
}

// The fields run from year to millisecond in fixed width, so for four-digit years comparing two
// texts compares the times, which the database's `since` filter relies on. 1500 gives
// 1970-01-01T00:00:01.500Z.
std::string UtcText(std::int64_t unix_ms) {
  const std::time_t seconds = static_cast<std::time_t>(unix_ms / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(unix_ms % 1000));
  return text;
}

}  // namespace gx5t
