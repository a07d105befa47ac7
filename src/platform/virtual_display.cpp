/*
 * Holds the screen as blank-padded rows with a colour per cell and a written flag per row. Put
 * sets the flag; clearing a row or scrolling it off the top moves flagged text to the history, so
 * a transcript is the history followed by the rows still flagged.
 */
#include "platform/virtual_display.h"

namespace gx5t {

namespace {
std::string TrimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}
}  // namespace

VirtualDisplay::VirtualDisplay() { cells_.fill(std::string(kScreenCols, ' ')); }

void VirtualDisplay::Put(int row, int col, std::string_view text, int colour) {
  if (row < 1 || row > kScreenRows) return;
  std::string& line = cells_[row - 1];
  // Text past the last column is cut, not wrapped: "abc" put at column 79 of 80 leaves "ab".
  for (std::size_t i = 0; i < text.size() && col - 1 + static_cast<int>(i) < kScreenCols; ++i) {
    line[col - 1 + i] = text[i];
    colours_[row - 1][col - 1 + i] = colour;
  }
  dirty_[row - 1] = true;
}

void VirtualDisplay::Retire(int row) {
  if (dirty_[row - 1]) history_.push_back(TrimRight(cells_[row - 1]));
  dirty_[row - 1] = false;
}

void VirtualDisplay::ClearRows(int first, int last) {
  for (int r = first; r <= last; ++r) {
    Retire(r);
    cells_[r - 1].assign(kScreenCols, ' ');
  }
}

void VirtualDisplay::ScrollUp(int first, int last) {
  // Comes before the loop, which overwrites this row.
  Retire(first);
  for (int r = first; r < last; ++r) {
    cells_[r - 1] = cells_[r];
    colours_[r - 1] = colours_[r];
    dirty_[r - 1] = dirty_[r];
  }
  cells_[last - 1].assign(kScreenCols, ' ');
  // The flag moved up with the text; left set, the blank row would later enter the history as an
  // empty line.
  dirty_[last - 1] = false;
}

std::string VirtualDisplay::Row(int row) const { return TrimRight(cells_[row - 1]); }

std::vector<std::string> VirtualDisplay::Transcript() const {
  std::vector<std::string> lines = history_;
  for (int r = 1; r <= kScreenRows; ++r)
    if (dirty_[r - 1]) lines.push_back(Row(r));
  return lines;
}

std::string VirtualDisplay::Text() const {
  std::string all;
  for (int r = 1; r <= kScreenRows; ++r) all += Row(r) + "\n";
  return all;
}

}  // namespace gx5t
