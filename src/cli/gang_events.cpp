/*
 * Splits a line holding one JSON object into its fields and joins them again with order and value
 * text kept. JsonLine::Read drives a Reader, a cursor that only moves forward, and gives up at the
 * first thing that does not fit. Values stay undecoded in fields_ until Text or Number asks for
 * one; Text then runs a second Reader over the stored piece.
 */
#include "cli/gang_events.h"

#include <cstdlib>

#include "cli/json.h"

namespace gx5t {

namespace {

// Holds a view, so the text has to outlive the Reader. A Take that fails consumes nothing but
// blanks, which lets Read try one character after another.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}
  void Blanks() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\r')) ++pos_;
  }
  bool Take(char c) {
    Blanks();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  bool AtEnd() {
    Blanks();
    return pos_ == text_.size();
  }
  // A JSON string from its opening quote; its contents unescaped.
  std::optional<std::string> String() {
    Blanks();
    if (pos_ >= text_.size() || text_[pos_] != '"') return std::nullopt;
    ++pos_;
    std::string out;
    while (pos_ < text_.size()) {
      const char c = text_[pos_++];
      if (c == '"') return out;
      // The cast matters where char is signed: bytes from 0x80 up would be negative there and be
      // refused as control characters.
      if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (pos_ >= text_.size()) return std::nullopt;
      const char e = text_[pos_++];
      switch (e) {
        case '"': case '\\': case '/': out += e; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          if (pos_ + 4 > text_.size()) return std::nullopt;
          unsigned v = 0;
          for (int i = 0; i < 4; ++i) {
            const char h = text_[pos_++];
            v <<= 4;
            if (h >= '0' && h <= '9') v |= static_cast<unsigned>(h - '0');
            else if (h >= 'a' && h <= 'f') v |= static_cast<unsigned>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F') v |= static_cast<unsigned>(h - 'A' + 10);
            else return std::nullopt;
          }
          // The writer escapes single bytes of the PC code page as \u00XX:
          // they come back as those bytes. Others are kept as UTF-8.
          if (v < 0x100) {
            out += static_cast<char>(v);
          } else if (v < 0x800) {
            out += static_cast<char>(0xC0 | (v >> 6));
            out += static_cast<char>(0x80 | (v & 0x3F));
          } else {
            out += static_cast<char>(0xE0 | (v >> 12));
            out += static_cast<char>(0x80 | ((v >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (v & 0x3F));
          }
          break;
        }
        default: return std::nullopt;
      }
    }
    return std::nullopt;
  }
  // Any JSON value, as its text.
  std::optional<std::string> Value() {
    Blanks();
    const std::size_t start = pos_;
    if (pos_ >= text_.size()) return std::nullopt;
    const char c = text_[pos_];
    if (c == '"') {
      // String runs only to move past the closing quote; the value is returned with its quotes and
      // escapes, so that str can write it back unchanged.
      if (!String()) return std::nullopt;
    } else if (c == '[' || c == '{') {
      if (!Nested()) return std::nullopt;
    } else {
      while (pos_ < text_.size() && text_[pos_] != ',' && text_[pos_] != '}' && text_[pos_] != ']' &&
             text_[pos_] != ' ')
        ++pos_;
      const std::string_view word = text_.substr(start, pos_ - start);
      if (word != "null" && word != "true" && word != "false") {
        // strtod needs a terminated string, which the view is not. The whole word has to be used
        // up, so "12x" fails; an empty word would pass that test and is refused by itself.
        const std::string number(word);
        char* end = nullptr;
        std::strtod(number.c_str(), &end);
        if (number.empty() || *end != '\0') return std::nullopt;
      }
    }
    return std::string(text_.substr(start, pos_ - start));
  }

 private:
  // An array or object, its brackets matched outside strings.
  bool Nested() {
    // Starts on the opening bracket, so depth is 1 after the first turn and returns to 0 at its
    // partner. Strings are skipped whole: the bracket inside ["a]"] does not count.
    int depth = 0;
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == '"') {
        if (!String()) return false;
        continue;
      }
      ++pos_;
      if (c == '[' || c == '{') ++depth;
      if (c == ']' || c == '}') {
        if (--depth == 0) return true;
      }
    }
    return false;
  }
  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace

// Each comma has to be followed by another field, so {"a":1,} is refused, and so is text after the
// closing brace. TakeLine treats a refused line as plain text.
std::optional<JsonLine> JsonLine::Read(std::string_view line) {
  Reader in(line);
  JsonLine result;
  if (!in.Take('{')) return std::nullopt;
  if (in.Take('}')) return in.AtEnd() ? std::optional<JsonLine>(result) : std::nullopt;
  do {
    auto key = in.String();
    if (!key || !in.Take(':')) return std::nullopt;
    auto value = in.Value();
    if (!value) return std::nullopt;
    result.fields_.emplace_back(std::move(*key), std::move(*value));
  } while (in.Take(','));
  if (!in.Take('}') || !in.AtEnd()) return std::nullopt;
  return result;
}

// Read keeps a repeated key twice; the first one counts here, as it does in Set.
std::optional<std::string> JsonLine::Raw(std::string_view key) const {
  for (const auto& [k, v] : fields_)
    if (k == key) return v;
  return std::nullopt;
}

std::optional<std::string> JsonLine::Text(std::string_view key) const {
  auto raw = Raw(key);
  if (!raw || raw->empty() || (*raw)[0] != '"') return std::nullopt;
  return Reader(*raw).String();
}

// The first character decides, so null, true and strings give nothing instead of the 0 that strtod
// would make of them.
std::optional<double> JsonLine::Number(std::string_view key) const {
  auto raw = Raw(key);
  if (!raw || raw->empty()) return std::nullopt;
  const char c = (*raw)[0];
  if (c != '-' && (c < '0' || c > '9')) return std::nullopt;
  return std::strtod(raw->c_str(), nullptr);
}

// raw goes into the line as it is, so a string has to come quoted and escaped already, as the
// reporter does with JsonString.
void JsonLine::Set(std::string_view key, std::string raw) {
  for (auto& [k, v] : fields_)
    if (k == key) {
      v = std::move(raw);
      return;
    }
  // A new field goes second, which keeps "event" in front; an empty list has no second place, so
  // there it goes to the end.
  fields_.emplace(fields_.empty() ? fields_.end() : fields_.begin() + 1, std::string(key), std::move(raw));
}

// Keys were unescaped by Read and are escaped again here, while values are already JSON text.
std::string JsonLine::str() const {
  std::string out = "{";
  for (const auto& [k, v] : fields_) {
    if (out.size() > 1) out += ",";
    out += JsonString(k) + ":" + v;
  }
  return out + "}";
}

}  // namespace gx5t
