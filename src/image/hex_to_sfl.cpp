#include "image/hex_to_sfl.h"

#include <algorithm>
#include <cstring>

#include "image/conversion_files.h"
#include "runtime/text.h"

namespace gx5t {

namespace {
constexpr std::uint64_t kLastPage = 0xFFFF;     // the largest number a page line holds

// The value of each hexadecimal digit, upper or lower case, -1 for every
// other byte: records are read from the line as it stands, without a
// normalised copy.
struct DigitTable {
  constexpr DigitTable() : value{} {
    for (int c = 0; c < 256; ++c) value[c] = -1;
    for (int c = '0'; c <= '9'; ++c) value[c] = static_cast<signed char>(c - '0');
    for (int c = 'A'; c <= 'F'; ++c) value[c] = static_cast<signed char>(c - 'A' + 10);
    for (int c = 'a'; c <= 'f'; ++c) value[c] = static_cast<signed char>(c - 'a' + 10);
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

// An address in hexadecimal without leading zeros.
std::string AddressText(std::uint64_t address) {
  std::string hex = HexDigits(static_cast<std::uint32_t>(address >> 32), 8) + HexDigits(static_cast<std::uint32_t>(address), 8);
  hex.erase(0, std::min(hex.find_first_not_of('0'), hex.size() - 1));
  return hex;
}

// A text the converter passes into the SFL file stays a text line: one
// whose first character but blanks is "+" is a page line to the writer,
// which refuses it (or stops at it, as at a stop marker), so it is marked.
void KeepAsText(std::string& text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first != std::string::npos && text[first] == '+') text.insert(0, "# ");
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

HexToSflConverter::HexToSflConverter(std::uint32_t start_page, SflOutput& out)
    : start_page_(start_page), out_(out) {
  page_.fill(0xFF);
  out_line_.reserve(kPageLineLength);
  record_.reserve(256 + 5);
}

bool HexToSflConverter::FeedLine(std::string_view raw) {
  ++line_number_;
  // The line trimmed of blanks; records are read from it as it stands
  // (their digits in either case), and only a text line is upper-cased.
  std::size_t first = 0, last = raw.size();
  while (first < last && raw[first] == ' ') ++first;
  while (last > first && raw[last - 1] == ' ') --last;
  const std::string_view line = raw.substr(first, last - first);
  const char lead = line.empty() ? '\0' : line[0];
  if (lead == ':') {
    IntelRecord(line);
  } else if (lead == 'S' || lead == 's') {
    SRecord(line);
  } else {
    line_.assign(line);
    for (char& c : line_)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (line_ == "END") return false;
    KeepAsText(line_);
    out_.Add(line_, SflLineKind::kPassThrough);
  }
  return true;
}

void HexToSflConverter::Finish() {
  ClosePage();
  if (conflicts_ > 0) {
    warnings_.push_back({first_conflict_line_, std::to_string(conflicts_) +
                                                   (conflicts_ == 1 ? " byte" : " bytes") +
                                                   " given again with another value, the first at address " +
                                                   AddressText(first_conflict_) + "; the later values are kept"});
  }
  if (intel_seen_ && end_of_file_line_ == 0)
    warnings_.push_back({line_number_, "no end-of-file record: the file may be cut short"});
  if (!wrote_a_page_) {
    const std::string text = "no page to write: " + NoPageReason();
    throw Failure(kBadInputData, text, text);
  }
}

std::string HexToSflConverter::NoPageReason() const {
  if (data_bytes_ == 0) return "the file holds no data record";
  return "the file holds no byte other than FF below the start page " + HexDigits(start_page_, 4);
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
  throw RefusedLine(kIndexOutOfRange, "data at address " + AddressText(last) + " lies beyond page FFFF");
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

  const std::uint8_t type = record_[3];
  const std::uint8_t* data = record_.data() + 4;
  const std::uint64_t offset = BigEndian(record_.data() + 1, 2);
  // The records that are no data have one length each; the address
  // records carry no offset.
  static constexpr int kLength[6] = {-1, 0, 2, 4, 2, 4};
  const bool data_record = type == 0x00 || type == 0x81;
  if (!data_record) {
    if (type > 0x05)
      throw RefusedLine(kBadInputData, "record type " + Hex2(type) + " is not one of Intel HEX (00 to 05)");
    if (count != static_cast<std::size_t>(kLength[type]))
      throw RefusedLine(kBadInputData, "a record of type " + Hex2(type) + " holds " + std::to_string(kLength[type]) +
                                           " bytes, not " + std::to_string(count));
    if ((type == 0x02 || type == 0x04) && offset != 0)
      throw RefusedLine(kBadInputData, "an address record's offset field is 0000, not " + HexDigits(static_cast<std::uint32_t>(offset), 4));
  }
  intel_seen_ = true;
  if (end_of_file_line_ != 0) {
    // Readers stop at the end-of-file record; what follows it (often a
    // second file appended to the first) is not part of the image.
    if (!after_end_warned_)
      warnings_.push_back({line_number_, "a record after the end-of-file record of line " +
                                             std::to_string(end_of_file_line_) + ": the records after it are not converted"});
    after_end_warned_ = true;
    return;
  }
  switch (type) {
    case 0x00:
    case 0x81: {
      data_bytes_ += count;
      if (base_kind_ == IntelBase::kSegment && offset + count > 0x10000) {
        // The offset wraps inside the segment: two runs.
        const std::size_t first = static_cast<std::size_t>(0x10000 - offset);
        CheckPageRange(base_ + offset, first);
        CheckPageRange(base_, count - first);
        PlaceBytes(base_ + offset, data, first);
        PlaceBytes(base_, data + first, count - first);
      } else {
        CheckPageRange(base_ + offset, count);
        PlaceBytes(base_ + offset, data, count);
      }
      break;
    }
    case 0x01:
      end_of_file_line_ = line_number_;
      break;
    case 0x02:
      base_kind_ = IntelBase::kSegment;
      base_ = BigEndian(data, 2) * 16;
      break;
    case 0x04:
      base_kind_ = IntelBase::kLinear;
      base_ = BigEndian(data, 2) << 16;
      break;
    default:  // start addresses: nothing to place
      break;
  }
}

// S-record: "S", type, count of the address, data and checksum bytes, the
// address of 2, 3 or 4 bytes by type, the data, and the checksum: the ones'
// complement of the low byte of the sum of the other bytes.
void HexToSflConverter::SRecord(std::string_view line) {
  const char type = line.size() > 1 ? line[1] : '\0';
  if (type == '4') throw RefusedLine(kBadInputData, "S4 is not a record type of Motorola S-records");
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
  const std::uint64_t address = BigEndian(record_.data() + 1, address_bytes);
  if (type == '0') {
    out_line_.clear();
    // A line feed would split the header into two lines of the image,
    // the second of which the writer could take for a page line.
    for (std::size_t k = 0; k < n; ++k) out_line_ += data[k] == '\n' ? ' ' : static_cast<char>(data[k]);
    KeepAsText(out_line_);
    out_.Add(out_line_, SflLineKind::kHeader);
  } else if (type >= '1' && type <= '3') {
    ++data_records_;
    data_bytes_ += n;
    CheckPageRange(address, n);
    PlaceBytes(address, data, n);
  } else if (type == '5' || type == '6') {
    // The count of the data records before it, as the readers check it.
    if (n != 0) throw RefusedLine(kBadInputData, "a count record holds no data");
    if (address != static_cast<std::uint64_t>(data_records_))
      throw RefusedLine(kBadInputData, "the count record says " + std::to_string(address) + " data records, " +
                                           std::to_string(data_records_) + " came before it");
  }
}

void HexToSflConverter::PlaceBytes(std::uint64_t address, const std::uint8_t* data, std::size_t count) {
  while (count > 0) {  // a run of bytes inside one page at a time
    const std::uint64_t page = address / kPageSize;
    const std::size_t from = static_cast<std::size_t>(address % kPageSize);
    const std::size_t run = std::min(count, kPageSize - from);
    if (page != open_) {
      ClosePage();
      OpenPage(page);
    }
    if (open_tracked_ && NoneGiven(from, run)) {  // the common case: bytes the page has not had yet
      std::memcpy(page_.data() + from, data, run);
      MarkGiven(from, run);
      open_changed_ = true;
    } else if (open_tracked_) {
      for (std::size_t k = 0; k < run; ++k) {
        const std::size_t position = from + k;
        std::uint64_t& word = page_given_[position / 64];
        const std::uint64_t bit = std::uint64_t{1} << (position % 64);
        const bool given = (word & bit) != 0;
        if (given && page_[position] != data[k] && conflicts_++ == 0) {
          first_conflict_ = address + k;
          first_conflict_line_ = line_number_;
        }
        // The same bytes again (a file given twice over) leave the line as it is.
        open_changed_ = open_changed_ || !given || page_[position] != data[k];
        word |= bit;
        page_[position] = data[k];
      }
    }
    if (from + run == kPageSize) ClosePage();
    address += run;
    data += run;
    count -= run;
  }
}

// The bits of positions from..from+run-1 (run >= 1) in each word of a page's mask.
std::uint64_t HexToSflConverter::RunBits(std::size_t word, std::size_t from, std::size_t run) {
  const std::size_t lo = std::max(from, word * 64), hi = std::min(from + run, word * 64 + 64);
  if (lo >= hi) return 0;
  const std::size_t n = hi - lo;
  return (n == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1) << (lo - word * 64);
}

bool HexToSflConverter::NoneGiven(std::size_t from, std::size_t run) const {
  return (page_given_[0] & RunBits(0, from, run)) == 0 && (page_given_[1] & RunBits(1, from, run)) == 0;
}

void HexToSflConverter::MarkGiven(std::size_t from, std::size_t run) {
  page_given_[0] |= RunBits(0, from, run);
  page_given_[1] |= RunBits(1, from, run);
}

void HexToSflConverter::OpenPage(std::uint64_t page) {
  open_ = page;
  open_tracked_ = page < start_page_;
  open_changed_ = false;
  if (!open_tracked_) return;
  if (pages_.size() <= page) pages_.resize(static_cast<std::size_t>(page) + 1);
  const PageState& state = pages_[static_cast<std::size_t>(page)];
  page_given_ = state.given;
  if (state.line == PageState::kNoLine) {
    page_.fill(0xFF);
  } else {
    page_ = ParsePageLine(out_.PageLineAt(state.line)).bytes;
  }
}

void HexToSflConverter::ClosePage() {
  if (open_ == kNoPage) return;
  const std::uint64_t page = open_;
  open_ = kNoPage;
  if (!open_tracked_ || !open_changed_) return;
  PageState& state = pages_[static_cast<std::size_t>(page)];
  state.given = page_given_;
  if (std::all_of(page_.begin(), page_.end(), [](std::uint8_t b) { return b == 0xFF; })) {
    if (state.line == PageState::kNoLine) return;  // still nothing but FF: no line
  }
  FormatPageLineInto(static_cast<std::uint32_t>(page), page_.data(), out_line_);
  if (state.line == PageState::kNoLine) {
    state.line = out_.Add(out_line_, SflLineKind::kPage);
    wrote_a_page_ = true;
  } else {
    out_.ReplacePageLine(state.line, out_line_);
  }
}

std::vector<std::string> ConvertHexFile(Runtime& rt, const std::string& input, const std::string& output,
                                        std::string_view start_page, bool refuse_warnings) {
  const auto limit = StartPageLimit(start_page);
  return ConvertFile(rt, input, output, refuse_warnings,
                     [limit](SflOutput& sfl) { return HexToSflConverter(limit, sfl); });
}

}  // namespace gx5t
