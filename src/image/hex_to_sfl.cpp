#include "image/hex_to_sfl.h"

#include <algorithm>

#include "image/conversion_files.h"
#include "runtime/app.h"
#include "runtime/text.h"

namespace gx5t {

namespace {
constexpr std::uint64_t kIntelBit16 = 0x10000;
constexpr std::uint64_t kIntelSpace = 0x20000;  // 17 bits
constexpr std::uint64_t kUpperBits = ~std::uint64_t{0xFFFF};
constexpr std::uint64_t kLastPage = 0xFFFF;     // the largest number a page line holds

// The value of each upper-case hexadecimal digit, -1 for every other byte
// (the line is upper-cased: a to f do not reach here).
struct DigitTable {
  constexpr DigitTable() : value{} {
    for (int c = 0; c < 256; ++c) value[c] = -1;
    for (int c = '0'; c <= '9'; ++c) value[c] = static_cast<signed char>(c - '0');
    for (int c = 'A'; c <= 'F'; ++c) value[c] = static_cast<signed char>(c - 'A' + 10);
  }
  signed char value[256];
};
constexpr DigitTable kDigits;
int DigitValue(char c) { return kDigits.value[static_cast<unsigned char>(c)]; }

std::string Hex2(unsigned value) { return HexDigits(value & 0xFF, 2); }

// The address field of an S-record type: 2, 3 or 4 bytes; 0 for a type
// that is no record (S4 and letters).
std::size_t SRecordAddressBytes(char type) {
  switch (type) {
    case '0': case '1': case '5': case '9': return 2;
    case '2': case '6': case '8': return 3;
    case '3': case '7': return 4;
    default: return 0;
  }
}

std::uint64_t BigEndian(const std::uint8_t* bytes, std::size_t n) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < n; ++i) value = value << 8 | bytes[i];
  return value;
}
}  // namespace

std::uint32_t StartPageLimit(std::string_view value) {
  if (value.size() > 4) value.remove_prefix(value.size() - 4);
  return LenientHex(value);
}

HexToSflConverter::HexToSflConverter(std::uint32_t start_page, SflLineSink sink)
    : start_page_(start_page), sink_(std::move(sink)) {
  page_.fill(0xFF);
  out_.reserve(kPageLineLength);
  record_.reserve(256 + 5);
}

bool HexToSflConverter::FeedLine(std::string_view raw) {
  // Normalise(raw), into storage that every line reuses.
  const std::size_t first = raw.find_first_not_of(' ');
  line_.assign(first == std::string_view::npos ? std::string_view() : raw.substr(first, raw.find_last_not_of(' ') - first + 1));
  for (char& c : line_)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (line_ == "END") return false;
  if (!line_.empty() && line_[0] == ':') {
    IntelRecord(line_);
  } else if (!line_.empty() && line_[0] == 'S') {
    SRecord(line_);
  } else {
    sink_(line_, SflLineKind::kPassThrough);
  }
  return true;
}

void HexToSflConverter::Finish() {
  if (page_has_data_) EmitPage();
  ClearPage();
}

void HexToSflConverter::DecodeRecord(std::string_view line, std::size_t from) {
  const std::size_t digits = line.size() - from;
  record_.resize(digits / 2);
  const char* text = line.data() + from;
  for (std::size_t k = 0; k < digits / 2; ++k) {
    const int high = DigitValue(text[2 * k]), low = DigitValue(text[2 * k + 1]);
    if ((high | low) < 0) {
      const std::size_t bad = from + 2 * k + (high < 0 ? 0 : 1);
      throw RefusedLine(kBadInputData, "character " + std::to_string(bad + 1) + " is not a hexadecimal digit");
    }
    record_[k] = static_cast<std::uint8_t>(high * 16 + low);
  }
  if (digits % 2 != 0) {
    if (DigitValue(line.back()) < 0)
      throw RefusedLine(kBadInputData, "character " + std::to_string(line.size()) + " is not a hexadecimal digit");
    throw RefusedLine(kBadInputData, "an odd number of digits: the record is cut");
  }
}

void HexToSflConverter::CheckPageRange(std::uint64_t address, std::size_t count) const {
  if (count == 0) return;
  const std::uint64_t last = address + count - 1;
  if (last / kPageSize <= kLastPage) return;
  std::string hex = HexDigits(static_cast<std::uint32_t>(last >> 32), 8) + HexDigits(static_cast<std::uint32_t>(last), 8);
  hex.erase(0, std::min(hex.find_first_not_of('0'), hex.size() - 1));
  throw RefusedLine(kIndexOutOfRange, "data at address " + hex + " lies beyond page FFFF");
}

// Intel record: ":", count, offset (2 bytes), type, the data, the checksum,
// which makes the sum of all the bytes 0 modulo 256.
void HexToSflConverter::IntelRecord(std::string_view line) {
  DecodeRecord(line, 1);
  if (record_.size() < 5) throw RefusedLine(kBadInputData, "too short for a record");
  const std::size_t count = record_[0];
  if (record_.size() != count + 5)
    throw RefusedLine(kBadInputData, "the count says " + std::to_string(count) + " data bytes, the record holds " +
                                         std::to_string(record_.size() - 5));
  unsigned sum = 0;
  for (std::size_t i = 0; i + 1 < record_.size(); ++i) sum += record_[i];
  if (static_cast<std::uint8_t>(sum + record_.back()) != 0)
    throw RefusedLine(kBadInputData, "checksum " + Hex2(record_.back()) + ", the record needs " + Hex2(0x100 - (sum & 0xFF)));

  const std::uint8_t* data = record_.data() + 4;
  const std::uint64_t offset = BigEndian(record_.data() + 1, 2);
  switch (record_[3]) {
    case 0x00:
    case 0x81: {
      // An offset equal to the low 16 bits continues at the current address.
      const std::uint64_t address = offset == (address_ & 0xFFFF) ? address_ : (address_ & kept_bits_) + offset;
      CheckPageRange(address, count);
      MoveTo(address);
      PlaceBytes(data, count);
      break;
    }
    case 0x02:
      if (count != 2) throw RefusedLine(kBadInputData, "a segment address record holds 2 bytes, not " + std::to_string(count));
      if (page_has_data_) EmitPage();
      // Only bit 16 of the base is used; keeping the base within the 17-bit
      // space makes every later record obey that.
      address_ = (BigEndian(data, 2) * 16) % kIntelSpace;
      kept_bits_ = kIntelBit16;
      ClearPage();
      break;
    case 0x04:
      if (count != 2) throw RefusedLine(kBadInputData, "a linear address record holds 2 bytes, not " + std::to_string(count));
      MoveTo(BigEndian(data, 2) << 16);
      kept_bits_ = kUpperBits;
      break;
    default:  // end of file, start addresses and the rest: nothing to place
      break;
  }
}

// S-record: "S", type, count of the address, data and checksum bytes, the
// address of 2, 3 or 4 bytes by type, the data, and the checksum: the ones'
// complement of the low byte of the sum of the other bytes.
void HexToSflConverter::SRecord(std::string_view line) {
  const char type = line.size() > 1 ? line[1] : '\0';
  const std::size_t address_bytes = SRecordAddressBytes(type);
  if (address_bytes == 0) return;  // no record: dropped, as is any other line beginning with S
  DecodeRecord(line, 2);
  if (record_.empty()) throw RefusedLine(kBadInputData, "too short for a record");
  const std::size_t count = record_[0];
  if (record_.size() != count + 1)
    throw RefusedLine(kBadInputData, "the count says " + std::to_string(count) + " bytes, the record holds " +
                                         std::to_string(record_.size() - 1));
  if (count < address_bytes + 1)
    throw RefusedLine(kBadInputData, "the count " + std::to_string(count) + " leaves no room for the address");
  unsigned sum = 0;
  for (std::size_t i = 0; i + 1 < record_.size(); ++i) sum += record_[i];
  if (record_.back() != static_cast<std::uint8_t>(~sum))
    throw RefusedLine(kBadInputData, "checksum " + Hex2(record_.back()) + ", the record needs " + Hex2(~sum));

  const std::uint8_t* data = record_.data() + 1 + address_bytes;
  const std::size_t n = count - address_bytes - 1;
  if (type == '0') {
    out_.clear();
    // A line feed would split the header into two lines of the image,
    // the second of which the writer could take for a page line.
    for (std::size_t k = 0; k < n; ++k) out_ += data[k] == '\n' ? ' ' : static_cast<char>(data[k]);
    sink_(out_, SflLineKind::kHeader);
  } else if (type >= '1' && type <= '3') {
    const std::uint64_t address = BigEndian(record_.data() + 1, address_bytes);
    CheckPageRange(address, n);
    MoveTo(address);
    PlaceBytes(data, n);
  }
}

void HexToSflConverter::MoveTo(std::uint64_t address) {
  if (address / kPageSize != address_ / kPageSize) {
    if (page_has_data_) EmitPage();
    ClearPage();
  }
  address_ = address;
}

void HexToSflConverter::PlaceBytes(const std::uint8_t* data, std::size_t count) {
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t position = static_cast<std::size_t>(address_ % kPageSize);
    page_[position] = data[k];
    page_has_data_ = true;
    if (position == kPageSize - 1) {
      EmitPage();
      ClearPage();
    }
    ++address_;
  }
}

void HexToSflConverter::EmitPage() {
  const std::uint64_t page = address_ / kPageSize;
  if (page >= start_page_) return;
  if (std::all_of(page_.begin(), page_.end(), [](std::uint8_t b) { return b == 0xFF; })) return;
  FormatPageLineInto(static_cast<std::uint32_t>(page), page_.data(), out_);
  sink_(out_, SflLineKind::kPage);
}

void HexToSflConverter::ClearPage() {
  page_.fill(0xFF);
  page_has_data_ = false;
}

void ConvertHexToSfl(App& app) {
  app.console.PrintLine("It changes Intel file into the SFL file format. ");
  const bool entered = EnterDataDirectory(app);
  ListMatchingFiles(app, "*.hex");
  const std::string typed_input = app.console.InputLine(" Please, type in Intel or Motorola File name");
  const std::string typed_output = app.console.InputLine(" Please, type in SFL File name");

  // The whole conversion is one failing action: a failure anywhere in it is
  // answered once, both files are closed on every way out, and the SFL file
  // replaces one of its name only when the conversion is whole.
  app.trap.Run([&] {
    const std::string input = WithDefaultExtension(typed_input, "HEX", ".Hex");
    const std::string output = WithDefaultExtension(typed_output, "SFL", ".SFL");
    app.Config.SetConfigValue(kRowAppPrg, output);
    ConvertHexFile(app, input, output);
  });

  if (entered) LeaveDataDirectory(app);
}

void ConvertHexFile(App& app, const std::string& input, const std::string& output) {
  app.events.Check();
  ConversionFile in(app.os.files.OpenRead(input));
  app.events.Check();
  ConversionFile out(app.os.files.CreateReplacing(output));
  HexToSflConverter converter(StartPageLimit(app.Config.ConfigValue(kRowIndividualDataStartPage)),
                              WriteTo(app, out));
  RunConversion(app, input, in, out, converter);
}

}  // namespace gx5t
