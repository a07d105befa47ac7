#pragma once
// Intel HEX and Motorola S-record files to SFL: the application image.
//
// The converter reads one line at a time and keeps one 128-byte page open:
// a page line goes out as soon as the input leaves the page or fills it.
// Only pages below the individual data start page are written, and a page
// holding nothing but FF is not written. Lines that are no records, and
// S0 header texts, pass into the SFL file as text lines, "# " put before
// one that begins with "+" so that the writer does not read it as a page.
//
// Addresses are read as every reader of these formats reads them: an S1,
// S2 or S3 record gives its own address; an Intel data record's offset is
// added to the base of the last extended address record: segment x 16
// (type 02), the offset wrapping inside its 64 KB segment, or the upper
// 16 bits of a linear address (type 04), the bytes running on across 64 KB.
//
// A page the input returns to after its line was written gets no second
// line: the earlier line is read back, the new bytes are placed into it
// and it is written again in its place. So the board, which erases a page
// before programming it, holds every byte of the file. Where bytes are
// given twice with other values the later ones win, and one warning says
// where the first was and how many there were.
//
// Every record is checked as other readers check it before any of it is
// used: only hexadecimal digits, a byte count that matches the length, a
// matching checksum, a known record type of the right length. A record
// that fails is refused (code 13), and so is data that lands beyond page
// FFFF, which a page line cannot number (code 9): the conversion ends
// there, naming the line. An input that gives no page line at all is
// refused at the end (code 13).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "image/sfl_format.h"

namespace gx5t {

class Runtime;

// The limit of the pages the converter writes: the last four characters of
// the "INDIVIDUAL_DATA_START_PAGE" value read as a hexadecimal number.
std::uint32_t StartPageLimit(std::string_view start_page_value);

class HexToSflConverter {
 public:
  // Pages numbered `start_page` and above are not written.
  HexToSflConverter(std::uint32_t start_page, SflOutput& out);

  // Takes one input line as read. False when it is the line "END": the
  // caller reads no further line and calls Finish(). A record that is not
  // sound, or data beyond page FFFF, throws RefusedLine.
  bool FeedLine(std::string_view line);
  // After the last line: writes the page still open. Throws Failure (13)
  // when the whole input gave no page line.
  void Finish();

  const std::vector<ConversionWarning>& Warnings() const { return warnings_; }

 private:
  // What is known of a page below the start page: where its line stands,
  // and which of its bytes the input has given.
  struct PageState {
    static constexpr std::uint64_t kNoLine = ~std::uint64_t{0};
    std::uint64_t line = kNoLine;
    std::array<std::uint64_t, 2> given{};
  };

  void IntelRecord(std::string_view line);
  void SRecord(std::string_view line);
  // Reads the digit pairs of `line` from 0-based `from` into record_;
  // refuses a line that holds anything else or an odd digit.
  void DecodeRecord(std::string_view line, std::size_t from);
  // Refuses data of `count` bytes at `address` that ends beyond page FFFF.
  void CheckPageRange(std::uint64_t address, std::size_t count) const;
  // Places `count` bytes from `address` on, in address order.
  void PlaceBytes(std::uint64_t address, const std::uint8_t* data, std::size_t count);
  // The open page's mask of given bytes, for a run of `run` positions.
  static std::uint64_t RunBits(std::size_t word, std::size_t from, std::size_t run);
  bool NoneGiven(std::size_t from, std::size_t run) const;
  void MarkGiven(std::size_t from, std::size_t run);
  // Makes `page` the open page: as it stands in its line, or all FF.
  void OpenPage(std::uint64_t page);
  // Writes the open page (a new line, or its line again) and closes it.
  void ClosePage();
  std::string NoPageReason() const;

  std::uint32_t start_page_;
  SflOutput& out_;
  long line_number_ = 0;

  static constexpr std::uint64_t kNoPage = ~std::uint64_t{0};
  std::uint64_t open_ = kNoPage;  // the open page, kNoPage when none
  bool open_tracked_ = false;     // the open page lies below the start page
  bool open_changed_ = false;     // a byte was placed since it was opened
  PageBytes page_;
  std::array<std::uint64_t, 2> page_given_{};
  std::vector<PageState> pages_;  // by page number, grown as pages are met
  bool wrote_a_page_ = false;

  // Intel addresses: the base of the last extended address record.
  enum class IntelBase { kNone, kSegment, kLinear };
  IntelBase base_kind_ = IntelBase::kNone;
  std::uint64_t base_ = 0;
  bool intel_seen_ = false;
  long end_of_file_line_ = 0;    // the Intel end-of-file record, 0 before it
  bool after_end_warned_ = false;
  long data_records_ = 0;        // S1, S2 and S3, for the count records
  std::uint64_t data_bytes_ = 0;

  long conflicts_ = 0;  // bytes given again with another value
  std::uint64_t first_conflict_ = 0;
  long first_conflict_line_ = 0;
  std::vector<ConversionWarning> warnings_;

  std::string line_;                  // the normalised input line
  std::vector<std::uint8_t> record_;  // the bytes of the record being read
  std::string out_line_;              // the page line or header text being written
};

// The conversion itself, on names already complete: what the file utility
// menu runs once it has the names, and what `gx5t convert` runs. The limit
// is `start_page`, a value of "INDIVIDUAL_DATA_START_PAGE"; failures throw. Returns
// the warnings, each naming the file and the line; with
// `refuse_warnings` the first of them fails the conversion instead.
std::vector<std::string> ConvertHexFile(Runtime& rt, const std::string& input, const std::string& output,
                                        std::string_view start_page, bool refuse_warnings = false);

}  // namespace gx5t
