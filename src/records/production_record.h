#pragma once
// One board's production record: what was written, from what, where, by
// whom and how it ended. The same fields go to the log (one JSON line) and
// to the record database (one row, with a row per image). Texts are held
// as the bytes they are; the log and the database keep them as RecordText.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gx5t {

// The version of the record's form: raised whenever a field is added,
// renamed or changes its meaning.
inline constexpr int kRecordSchema = 1;

struct RecordImage {
  std::string path;    // the host file
  std::string sha256;  // of the bytes the write read; "" when it could not be read
  int pages = -1;      // pages the mode writes from it; -1 when unknown
  // Sum of the data bytes of those pages, each page once, as four
  // upper-case hexadecimal digits; "" when unknown.
  std::string image_checksum;
};

struct ProductionRecord {
  int schema = kRecordSchema;
  std::string build;     // "1.33 git 1a2b3c4"
  std::string station;   // the host name unless given
  std::string operator_name;
  std::string board_id;  // "" when none was given
  std::string config;    // the configuration's host path
  std::string config_sha256;
  std::string mode;      // app, all, individual
  std::string port;      // COM1..COM4; "" before the configuration was read
  std::string device, stable_device;
  std::vector<RecordImage> images;
  std::string firmware_checksum;  // what the screen shows after an app write; "" otherwise
  int retries = 0;                // extra attempts at pages
  int pages_written = 0;          // pages acknowledged with a matching checksum
  std::string start_time, end_time;  // UTC, ISO 8601 to the millisecond
  double seconds = 0;             // writing time, from the first sync byte
  int status = 0;                 // the exit status of the write
  int ng_code = 0;
  std::string message;            // the writer's own line: what happened
};

// Any byte string as UTF-8 text that gives the bytes back: valid UTF-8
// passes through unchanged; a byte that is not part of a UTF-8 character
// becomes %XX (two upper-case hexadecimal digits), and so does a "%" that
// stands before two hexadecimal digits, so that decoding every %XX gives
// the original bytes. Control characters pass through (JSON escapes them).
std::string RecordText(std::string_view bytes);
// The bytes again: every %XX decoded.
std::string RecordTextBytes(std::string_view text);

// A text as a JSON string of RecordText, quotes included.
std::string RecordJsonText(std::string_view bytes);

// The record as one line of JSON (no line end), its fields in the order of
// the struct.
std::string FormatRecordLine(const ProductionRecord& record);

// The time of `unix_ms` milliseconds since 1970 in UTC: 2026-12-24T03:20:31.123Z
std::string UtcText(std::int64_t unix_ms);

}  // namespace gx5t
