/*
 * Turns the terminal's size and the lowest row written since the last full clear into a window on
 * the model screen. Resize, Wrote and Cleared only record state; the queries work the window out
 * again at each call.
 */
#include "platform/row_view.h"

#include <algorithm>

namespace gx5t {

void RowView::Resize(int lines, int cols) {
  lines_ = std::max(lines, 0);
  cols_ = std::max(cols, 0);
}

void RowView::Wrote(int row) {
  if (row >= 1 && row <= kModelRows) lowest_written_ = std::max(lowest_written_, row);
}

void RowView::Cleared(int first, int last) {
  if (first <= 1 && last >= kModelRows) lowest_written_ = 0;
}

int RowView::ShownRows() const {
  if (lines_ >= kModelRows) return kModelRows;
  if (!TooSmall()) return lines_;  // 24 rows, 80 columns or more
  return std::max(lines_ - 1, 0);  // the last line holds the notice
}

int RowView::ShownCols() const { return std::min(cols_, kModelCols); }

// With 24 lines and row 25 written this is 1 + (25 - 24) = 2; with 10 lines, 9 rows show and it is
// 1 + (25 - 9) = 17.
int RowView::FirstRow() const { return 1 + std::max(0, lowest_written_ - ShownRows()); }

int RowView::LineOf(int row) const {
  int line = row - FirstRow();
  return line >= 0 && line < ShownRows() ? line : -1;
}

std::string RowView::Notice() const {
  if (!TooSmall()) return "";
  int first = FirstRow(), shown = ShownRows();
  std::string text = "gx5t needs 80x24, this terminal is " + std::to_string(cols_) + "x" +
                     std::to_string(lines_) + ": ";
  if (shown == 0) return text + "nothing shown";
  return text + "rows " + std::to_string(first) + "-" + std::to_string(first + shown - 1) +
         (ShownCols() < kModelCols ? ", columns 1-" + std::to_string(ShownCols()) : "") + " shown";
}

}  // namespace gx5t
