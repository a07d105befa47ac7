#pragma once
// The JSON the subcommands print and log: one object a line, built field
// by field in order.
#include <cstdint>
#include <string>
#include <string_view>

namespace gx5t {

// `text` as a JSON string, quotes included. Bytes outside printable ASCII
// (the PC code page texts, control characters) are escaped as \u00XX, so
// every line is valid UTF-8 whatever the input.
std::string JsonString(std::string_view text);

class JsonObject {
 public:
  JsonObject& Text(std::string_view key, std::string_view value);
  JsonObject& Number(std::string_view key, double value);
  JsonObject& Integer(std::string_view key, std::int64_t value);
  JsonObject& Null(std::string_view key);
  // A value already in JSON form (an array, an object).
  JsonObject& Raw(std::string_view key, std::string_view json);
  std::string str() const { return body_ + "}"; }

 private:
  void Key(std::string_view key);
  std::string body_ = "{";
};

}  // namespace gx5t
