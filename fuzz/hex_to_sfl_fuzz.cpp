// Feeds arbitrary bytes, split into lines, to the HEX/S-record converter.
// The first two bytes choose the start page. The input is also read here,
// independently: which records are sound (hexadecimal digits only, a count
// that matches the length, a matching checksum, a known type of its length,
// a count record that counts), and the image they make, address by address,
// the later byte winning. The converter must take exactly the sound records
// and refuse the others with code 13, refuse with code 9 exactly when data
// lands beyond page FFFF, and its page lines, given to a board in order,
// each replacing its page, must leave the board holding that image below
// the start page: one line a page, each well-formed, none for a page of FF
// alone, and every other line one the writer reads as text. Bytes given
// again with another value are counted by the warning.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "image/hex_to_sfl.h"
#include "image/sfl_format.h"
#include "platform/failure.h"
#include "runtime/text.h"

namespace {

using gx5t::kPageSize;

// The bytes of the digit pairs from `from` on; false unless the rest of the
// line is an even number of upper-case hexadecimal digits.
bool Pairs(std::string_view line, std::size_t from, std::vector<unsigned>& bytes) {
  bytes.clear();
  if (from > line.size() || (line.size() - from) % 2 != 0) return false;
  for (std::size_t i = from; i < line.size(); i += 2) {
    unsigned value = 0;
    for (char c : line.substr(i, 2)) {
      if (c >= '0' && c <= '9') value = value * 16 + static_cast<unsigned>(c - '0');
      else if (c >= 'A' && c <= 'F') value = value * 16 + static_cast<unsigned>(c - 'A' + 10);
      else return false;
    }
    bytes.push_back(value);
  }
  return true;
}

// The image as the records give it, and what reading them must do.
struct Model {
  enum class Outcome { kTaken, kSpoilt, kBeyondLastPage, kEnd };
  std::uint32_t start_page = 0;
  std::map<std::uint64_t, std::uint8_t> image;  // below the start page
  long conflicts = 0;
  bool intel = false, intel_end = false;
  bool segment = false;
  std::uint64_t base = 0;
  unsigned s_data_records = 0;

  // Places the bytes; false when one of them lies beyond page FFFF.
  bool Place(const std::vector<std::uint64_t>& addresses, const std::vector<unsigned>& values) {
    for (std::uint64_t a : addresses)
      if (a / kPageSize > 0xFFFF) return false;
    for (std::size_t i = 0; i < addresses.size(); ++i) {
      if (addresses[i] / kPageSize >= start_page) continue;
      auto [it, fresh] = image.try_emplace(addresses[i], static_cast<std::uint8_t>(values[i]));
      if (!fresh && it->second != values[i]) ++conflicts;
      it->second = static_cast<std::uint8_t>(values[i]);
    }
    return true;
  }

  Outcome Read(std::string_view line) {
    if (line == "END") return Outcome::kEnd;
    std::vector<unsigned> b;
    unsigned sum = 0;
    if (!line.empty() && line[0] == ':') {
      if (!Pairs(line, 1, b) || b.size() < 5 || b.size() != b[0] + 5u) return Outcome::kSpoilt;
      for (unsigned x : b) sum += x;
      if ((sum & 0xFF) != 0) return Outcome::kSpoilt;
      const unsigned type = b[3], offset = b[1] * 256 + b[2];
      const bool data = type == 0x00 || type == 0x81;
      if (!data) {
        if (type > 5) return Outcome::kSpoilt;
        const unsigned length[] = {0, 0, 2, 4, 2, 4};
        if (b[0] != length[type]) return Outcome::kSpoilt;
        if ((type == 2 || type == 4) && offset != 0) return Outcome::kSpoilt;
      }
      intel = true;
      if (intel_end) return Outcome::kTaken;
      if (data) {
        std::vector<std::uint64_t> addresses;
        std::vector<unsigned> values(b.begin() + 4, b.end() - 1);
        for (unsigned i = 0; i < b[0]; ++i)
          addresses.push_back(segment ? base + ((offset + i) & 0xFFFF) : base + offset + i);
        if (!Place(addresses, values)) return Outcome::kBeyondLastPage;
      } else if (type == 1) {
        intel_end = true;
      } else if (type == 2 || type == 4) {
        segment = type == 2;
        base = type == 2 ? (b[4] * 256 + b[5]) * 16ull : (b[4] * 256ull + b[5]) << 16;
      }
      return Outcome::kTaken;
    }
    if (line.size() >= 1 && line[0] == 'S') {
      const char type = line.size() > 1 ? line[1] : '\0';
      if (type == '4') return Outcome::kSpoilt;
      if (type < '0' || type > '9') return Outcome::kTaken;  // a text line, dropped
      const std::string_view lengths = "2234?23432";  // address bytes of S0..S9
      const unsigned address_bytes = static_cast<unsigned>(lengths[static_cast<std::size_t>(type - '0')] - '0');
      if (!Pairs(line, 2, b) || b.empty() || b.size() != b[0] + 1u || b[0] < address_bytes + 1) return Outcome::kSpoilt;
      for (std::size_t i = 0; i + 1 < b.size(); ++i) sum += b[i];
      if (b.back() != (~sum & 0xFF)) return Outcome::kSpoilt;
      std::uint64_t address = 0;
      for (unsigned i = 0; i < address_bytes; ++i) address = address << 8 | b[1 + i];
      const std::vector<unsigned> values(b.begin() + 1 + address_bytes, b.end() - 1);
      if (type >= '1' && type <= '3') {
        ++s_data_records;
        std::vector<std::uint64_t> addresses;
        for (std::size_t i = 0; i < values.size(); ++i) addresses.push_back(address + i);
        if (!Place(addresses, values)) return Outcome::kBeyondLastPage;
      } else if (type == '5' || type == '6') {
        if (!values.empty() || address != s_data_records) return Outcome::kSpoilt;
      }
      return Outcome::kTaken;
    }
    return Outcome::kTaken;
  }
};

class Lines : public gx5t::SflOutput {
 public:
  std::uint64_t Add(std::string_view line, gx5t::SflLineKind kind) override {
    if (kind != gx5t::SflLineKind::kPage && line.find('\n') != std::string_view::npos) std::abort();  // one text line stays one
    if (kind != gx5t::SflLineKind::kPage && gx5t::ReadImageLine(line, "").kind != gx5t::ImageLineKind::kText)
      std::abort();  // and the writer reads it as text
    lines.emplace_back(kind == gx5t::SflLineKind::kPage ? std::string(line) : "");
    return lines.size() - 1;
  }
  std::string PageLineAt(std::uint64_t place) override { return lines.at(place); }
  void ReplacePageLine(std::uint64_t place, std::string_view line) override {
    if (lines.at(place).empty() || line.size() != gx5t::kPageLineLength) std::abort();
    lines[place] = line;
  }
  std::vector<std::string> lines;  // "" for a text line
};

// The converter's lines against the model's image.
void Compare(const Lines& out, const Model& model) {
  std::map<std::uint64_t, gx5t::PageBytes> expected;
  for (const auto& [address, value] : model.image) {
    auto [it, fresh] = expected.try_emplace(address / kPageSize);
    if (fresh) it->second.fill(0xFF);
    it->second[address % kPageSize] = value;
  }
  std::map<std::uint64_t, int> seen;
  for (const std::string& line : out.lines) {
    if (line.empty()) continue;
    if (line.size() != gx5t::kPageLineLength || line[0] != '+' || line[5] != ':') std::abort();
    const gx5t::SflPage page = gx5t::ParsePageLine(line);
    if (gx5t::FormatPageLine(page.page, page.bytes) != line) std::abort();
    if (page.page >= model.start_page || seen[page.page]++ > 0) std::abort();
    const auto it = expected.find(page.page);
    if (it == expected.end() || it->second != page.bytes) std::abort();
  }
  for (const auto& [page, bytes] : expected) {
    bool all_ff = true;
    for (std::uint8_t b : bytes) all_ff = all_ff && b == 0xFF;
    if (!all_ff && seen.count(page) == 0) std::abort();  // data the board does not get
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace gx5t;
  if (size < 2) return 0;
  Model model;
  model.start_page = static_cast<std::uint32_t>(data[0]) << 8 | data[1];
  std::string_view input(reinterpret_cast<const char*>(data + 2), size - 2);
  Lines out;
  HexToSflConverter converter(model.start_page, out);
  while (!input.empty()) {
    const std::size_t end = input.find('\n');
    const std::string_view line = input.substr(0, end);
    const Model::Outcome outcome = model.Read(Normalise(line));
    try {
      const bool more = converter.FeedLine(line);
      if (more != (outcome != Model::Outcome::kEnd)) std::abort();
      if (!more) break;
    } catch (const Failure& failure) {
      if (failure.code == kIndexOutOfRange && outcome == Model::Outcome::kBeyondLastPage) return 0;
      if (failure.code == kBadInputData && outcome == Model::Outcome::kSpoilt) return 0;
      std::abort();  // refused what is sound, or for another reason
    }
    if (outcome == Model::Outcome::kSpoilt || outcome == Model::Outcome::kBeyondLastPage) std::abort();  // taken
    if (end == std::string_view::npos) break;
    input.remove_prefix(end + 1);
  }
  bool wrote_a_page = false;
  for (const std::string& line : out.lines) wrote_a_page = wrote_a_page || !line.empty();
  try {
    converter.Finish();
  } catch (const Failure& failure) {
    for (const std::string& line : out.lines) wrote_a_page = wrote_a_page || !line.empty();
    if (failure.code != kBadInputData || wrote_a_page) std::abort();  // only an input that gives no page
    return 0;
  }
  Compare(out, model);
  long warned_conflicts = 0;
  bool warned_end = false;
  for (const ConversionWarning& warning : converter.Warnings()) {
    if (warning.text.find(" given again with another value") != std::string::npos) warned_conflicts = std::atol(warning.text.c_str());
    warned_end = warned_end || warning.text.rfind("no end-of-file record", 0) == 0;
  }
  if (warned_conflicts != model.conflicts) std::abort();
  if (warned_end != (model.intel && !model.intel_end)) std::abort();
  return 0;
}
