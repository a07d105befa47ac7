#include "image/fhenkan/hex_to_sfl.h"

#include <algorithm>

#include "image/conversion_files.h"
#include "shell/app.h"
#include "shell/text.h"

namespace gx5t {

namespace {
constexpr std::uint64_t kIntelBit16 = 0x10000;
constexpr std::uint64_t kIntelSpace = 0x20000;  // 17 bits

// Reads `width` characters from 0-based `pos` as far as they are digits.
std::uint32_t HexField(std::string_view line, std::size_t pos, std::size_t width) {
  return pos < line.size() ? LenientHex(line.substr(pos, width)) : 0;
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
}

bool HexToSflConverter::FeedLine(std::string_view raw) {
  line_ = Normalise(raw);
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

// Intel record: ":", count (2-3), offset (4-7), type (8-9), data from 10.
void HexToSflConverter::IntelRecord(std::string_view line) {
  const std::string_view type = line.size() > 7 ? line.substr(7, 2) : std::string_view();
  if (type == "02") {
    if (page_has_data_) EmitPage();
    // Only bit 16 of the base is used; keeping the base within the 17-bit
    // space makes every later record obey that.
    address_ = (static_cast<std::uint64_t>(HexField(line, 9, 4)) * 16) % kIntelSpace;
    ClearPage();
  } else if (type == "00" || type == "81") {
    const std::uint32_t count = static_cast<std::uint32_t>(LenientPair(line, 1));
    const std::uint64_t offset = HexField(line, 3, 4);
    // An offset equal to the low 16 bits continues at the current address.
    MoveTo(offset == (address_ & 0xFFFF) ? address_ : (address_ & kIntelBit16) + offset);
    PlaceBytes(line, 9, count);
  }
}

// S-record: "S", type (2), count (3-4) of address, data and checksum
// bytes, address of 2, 3 or 4 bytes from 5, then the data.
void HexToSflConverter::SRecord(std::string_view line) {
  const char type = line.size() > 1 ? line[1] : '\0';
  const std::uint32_t count = static_cast<std::uint32_t>(LenientPair(line, 2));
  if (type == '0') {
    const std::uint32_t n = count > 3 ? count - 3 : 0;
    out_.clear();
    for (std::uint32_t k = 0; k < n; ++k) {
      char c = static_cast<char>(LenientPair(line, 8 + 2 * std::size_t{k}));
      // A line feed would split the header into two lines of the image,
      // the second of which the writer could take for a page line.
      out_ += c == '\n' ? ' ' : c;
    }
    sink_(out_, SflLineKind::kHeader);
  } else if (type >= '1' && type <= '3') {
    const std::uint32_t address_bytes = static_cast<std::uint32_t>(type - '0') + 1;
    const std::size_t first = 4 + 2 * std::size_t{address_bytes};
    MoveTo(HexField(line, 4, 2 * std::size_t{address_bytes}));
    PlaceBytes(line, first, count > address_bytes + 1 ? count - address_bytes - 1 : 0);
  }
}

void HexToSflConverter::MoveTo(std::uint64_t address) {
  if (address / kPageSize != address_ / kPageSize) {
    if (page_has_data_) EmitPage();
    ClearPage();
  }
  address_ = address;
}

void HexToSflConverter::PlaceBytes(std::string_view line, std::size_t first, std::uint32_t count) {
  for (std::uint32_t k = 0; k < count; ++k) {
    const std::size_t position = static_cast<std::size_t>(address_ % kPageSize);
    page_[position] = static_cast<std::uint8_t>(LenientPair(line, first + 2 * std::size_t{k}));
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
  // answered once, and both files are closed on every way out.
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
  ConversionFile out(app.os.files.Create(output));
  HexToSflConverter converter(StartPageLimit(app.Config.ConfigValue(kRowIndividualDataStartPage)),
                              WriteTo(app, out));
  RunConversion(app, in, out, converter);
}

}  // namespace gx5t
