/*
 * Reads an SFL image line by line under the given rules and adds up what would be sent, without
 * keeping the page data. Reading ends at the stop marker, at a line that is no page, or at the end
 * of the file. PageGaps works separately, on any list of page numbers.
 */
#include "cli/image_scan.h"

#include <algorithm>
#include <map>

#include "image/sfl_format.h"
#include "platform/files.h"
#include "runtime/text.h"

namespace gx5t {

// The writer's own reading of each line (ReadImageLine), and its choice of
// the pages it sends.
ImageScan ScanImage(TextFile& file, const ImageRules& rules) {
  ImageScan scan;
  // Assigned by page number, so a repeated page keeps its last sum, whereas firmware_sum adds
  // every line sent.
  std::map<std::uint32_t, std::uint16_t> page_sums;
  while (!file.AtEnd()) {
    ImageLine read = ReadImageLine(file.ReadLine(), rules.stop_marker);
    ++scan.lines;
    if (read.kind == ImageLineKind::kStop) {
      scan.stop_line = scan.lines;
      break;
    }
    if (read.kind == ImageLineKind::kText) continue;
    if (read.kind == ImageLineKind::kNotAPage) {  // the writer stops here, before sending it
      scan.refused_line = scan.lines;
      scan.refusal = std::move(read.problem);
      break;
    }
    const std::uint32_t page = read.page.page;
    if (!PageIsWritten(rules.write_mode, page, rules.start_page, rules.last_page)) continue;
    scan.pages.push_back(page);
    const std::uint16_t page_sum = PageDataSum(read.page.bytes);
    scan.firmware_sum = static_cast<std::uint16_t>(scan.firmware_sum + page_sum);
    page_sums[page] = page_sum;
  }
  for (const auto& [page, sum] : page_sums) scan.image_sum = static_cast<std::uint16_t>(scan.image_sum + sum);
  return scan;
}

std::vector<std::string> PageGaps(std::vector<std::uint32_t> pages) {
  std::sort(pages.begin(), pages.end());
  pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
  std::vector<std::string> gaps;
  // Starts at 1, so an empty list or a single page has no gap. Pages 0010 and 0013 give
  // "0011-0012".
  for (std::size_t i = 1; i < pages.size(); ++i) {
    if (pages[i] == pages[i - 1] + 1) continue;
    const std::uint32_t first = pages[i - 1] + 1, last = pages[i] - 1;
    gaps.push_back(first == last ? HexDigits(first, 4) : HexDigits(first, 4) + "-" + HexDigits(last, 4));
  }
  return gaps;
}

}  // namespace gx5t
