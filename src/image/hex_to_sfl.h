#pragma once
// Intel HEX and Motorola S-record files to SFL: the application image.
//
// The converter reads one line at a time and keeps one 128-byte page: a
// page line goes out as soon as the input leaves the page or fills it.
// Only pages below the individual data start page are written, and a page
// holding nothing but FF is not written. Lines that are no records pass
// into the SFL file as text.
//
// Every record is checked as other readers check it before any of it is
// used: only hexadecimal digits, a byte count that matches the length, and
// a checksum that matches. A record that fails is refused (code 13), and
// so is data that lands beyond page FFFF, which a page line cannot number
// (code 9): the conversion ends there, naming the line.
//
// Intel addresses: a data record keeps the upper bits of the current
// address and puts its offset in the low 16 bits. An extended segment
// address record (type 02) sets the address to segment x 16 within a
// 17-bit space, of which a data record keeps bit 16; an extended linear
// address record (type 04) sets the upper 16 bits of a 32-bit address, all
// of which a data record keeps from then on, until the next type 02.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "image/sfl_format.h"

namespace gx5t {

class App;

// The limit of the pages the converter writes: the last four characters of
// the "INDIVIDUAL_DATA_START_PAGE" value read as a hexadecimal number.
std::uint32_t StartPageLimit(std::string_view start_page_value);

class HexToSflConverter {
 public:
  // Pages numbered `start_page` and above are not written.
  HexToSflConverter(std::uint32_t start_page, SflLineSink sink);

  // Takes one input line as read. False when it is the line "END": the
  // caller reads no further line and calls Finish(). A record that is not
  // sound, or data beyond page FFFF, throws RefusedLine.
  bool FeedLine(std::string_view line);
  // After the last line: writes the page being assembled.
  void Finish();

  // Places `count` data bytes at the current address. Each page the bytes
  // complete is written at once and the bytes go on in the next one, so a
  // record of any length lands whole.
  void PlaceBytes(const std::uint8_t* data, std::size_t count);
  // Writes the page being assembled as a page line if it qualifies.
  void EmitPage();
  // Fills the page with FF; the current address stays.
  void ClearPage();

  std::uint64_t CurrentAddress() const { return address_; }
  // The page buffer index of the next byte: always the current address
  // modulo 128, also after a segment base inside a page.
  int PagePosition() const { return static_cast<int>(address_ % kPageSize); }

 private:
  void IntelRecord(std::string_view line);
  void SRecord(std::string_view line);
  // Reads the digit pairs of `line` from 0-based `from` into record_;
  // refuses a line that holds anything else or an odd digit.
  void DecodeRecord(std::string_view line, std::size_t from);
  // Refuses data of `count` bytes at `address` that ends beyond page FFFF.
  void CheckPageRange(std::uint64_t address, std::size_t count) const;
  // Makes `address` the current address; leaving the page writes it first.
  void MoveTo(std::uint64_t address);

  std::uint32_t start_page_;
  SflLineSink sink_;
  PageBytes page_;
  bool page_has_data_ = false;  // a byte was placed since the page was cleared
  std::uint64_t address_ = 0;   // 64 bits: S3 records may run past 4 GB
  // The address bits a data record keeps from the current address: bit 16
  // (the 17-bit space of type 02), or all above bit 15 after a type 04.
  std::uint64_t kept_bits_ = 0x10000;
  std::string line_;                  // the normalised input line
  std::vector<std::uint8_t> record_;  // the bytes of the record being read
  std::string out_;                   // the page line or header text being written
};

// The converter as the file utility menu runs it: asks for the two names,
// sets "APP_PRG" to the SFL name and converts; the whole conversion is one
// failing action for the error trap, and the SFL file takes its name only
// when the whole conversion succeeded.
void ConvertHexToSfl(App& app);
// The conversion itself, on names already complete: what the menu runs
// once it has the names, and what `gx5t convert` runs. The limit is the
// configuration's "INDIVIDUAL_DATA_START_PAGE"; failures throw.
void ConvertHexFile(App& app, const std::string& input, const std::string& output);

}  // namespace gx5t
