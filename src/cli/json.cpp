/*
 * Builds a one-line JSON object as text. Each adder writes its key through Key, then the value,
 * and returns the object so that calls can be chained.
 */
#include "cli/json.h"

#include <cmath>
#include <cstdio>

namespace gx5t {

std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (char ch : text) {
    // Without the cast, E9h could be negative and print as ffffffe9.
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"') {
      out += "\\\"";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c >= 0x20 && c < 0x7F) {
      out += ch;
    } else {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    }
  }
  return out + "\"";
}

void JsonObject::Key(std::string_view key) {
  // The body starts as "{", so a longer one already holds a field and needs a comma.
  if (body_.size() > 1) body_ += ',';
  body_ += JsonString(key);
  body_ += ':';
}

JsonObject& JsonObject::Text(std::string_view key, std::string_view value) {
  Key(key);
  body_ += JsonString(value);
  return *this;
}

JsonObject& JsonObject::Number(std::string_view key, double value) {
  Key(key);
  // JSON has no infinity or NaN.
  if (!std::isfinite(value)) {
    body_ += "null";
    return *this;
  }
  char text[40];
  std::snprintf(text, sizeof text, "%.6f", value);
  body_ += text;
  return *this;
}

JsonObject& JsonObject::Integer(std::string_view key, std::int64_t value) {
  Key(key);
  body_ += std::to_string(value);
  return *this;
}

JsonObject& JsonObject::Null(std::string_view key) {
  Key(key);
  body_ += "null";
  return *this;
}

JsonObject& JsonObject::Raw(std::string_view key, std::string_view json) {
  Key(key);
  body_ += json;
  return *this;
}

}  // namespace gx5t
