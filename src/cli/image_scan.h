#pragma once
// What the writer will make of an SFL image, found by reading it with the
// writer's own rules (stop marker, page lines, the individual data start
// page) without a board: the pages it sends, their numbers and gaps, and
// the firmware checksum it reports. `gx5t write` counts its total with
// this before the first frame; `gx5t info` prints it.
#include <cstdint>
#include <string>
#include <vector>

#include "image/sfl_format.h"
#include "program/app.h"

namespace gx5t {

class TextFile;

struct ImageRules {
  std::string stop_marker;         // "+PPPP"; reading stops at a line that begins with it
  std::uint32_t start_page = 0;    // the individual data start page
  int write_mode = kWriteAll;      // the WriteMode whose pages are sent
  std::uint32_t last_page = kHighestPage;  // the flash writing last address's page
};

struct ImageScan {
  std::vector<std::uint32_t> pages;  // the page numbers sent, in file order
  std::uint16_t firmware_sum = 0;    // the 16-bit sum of their data bytes; a page whose line comes twice, twice
  // The 16-bit sum of the data bytes of each page once, as the flash holds
  // them after the write (a page that comes twice: its last line).
  std::uint16_t image_sum = 0;
  int stop_line = 0;                 // 1-based line of the stop marker, 0 when not met
  int lines = 0;                     // lines read
  int refused_line = 0;              // 1-based line that is no whole page line, 0 when none
  std::string refusal;               // what is wrong with it
};

ImageScan ScanImage(TextFile& file, const ImageRules& rules);

// Runs of missing page numbers between the lowest and the highest page,
// as "0010-001F" or "0040"; empty when the pages follow each other.
std::vector<std::string> PageGaps(std::vector<std::uint32_t> pages);

}  // namespace gx5t
