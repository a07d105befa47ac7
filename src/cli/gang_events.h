#pragma once
// The JSON Lines of `gx5t write --progress json` read back by the gang:
// one object a line, its fields in order, each value kept as its JSON
// text, so that an event can be passed on with the device added and
// nothing else changed.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace gx5t {

class JsonLine {
 public:
  // Nothing when `line` is not one JSON object (a line of plain text).
  static std::optional<JsonLine> Read(std::string_view line);

  // The value of `key` as JSON text; nothing when the field is absent.
  std::optional<std::string> Raw(std::string_view key) const;
  // A string value, unescaped; nothing when absent or not a string.
  std::optional<std::string> Text(std::string_view key) const;
  // A number value; nothing when absent or not a number.
  std::optional<double> Number(std::string_view key) const;

  // Sets `key` (in its place when present, after the first field
  // otherwise) to the JSON text `raw`.
  void Set(std::string_view key, std::string raw);
  // The object again, one line.
  std::string str() const;

 private:
  std::vector<std::pair<std::string, std::string>> fields_;  // key unescaped, value as JSON text
};

}  // namespace gx5t
