#pragma once
// A screen buffer that tests read row by row.
#include <array>
#include <string>
#include <vector>

#include "platform/display.h"

namespace gx5t {

class VirtualDisplay : public Display {
 public:
  VirtualDisplay();
  void Put(int row, int col, std::string_view text, int colour) override;
  void ClearRows(int first, int last) override;
  void ScrollUp(int first, int last) override;
  void SetCursor(int row, int col) override { cursor_row_ = row, cursor_col_ = col; }
  void Bell() override { ++bells_; }
  void Flush() override {}

  // Row text without trailing blanks.
  std::string Row(int row) const;
  // Row text exactly, 80 characters.
  const std::string& RawRow(int row) const { return cells_[row - 1]; }
  int ColourAt(int row, int col) const { return colours_[row - 1][col - 1]; }
  std::string Text() const;  // all rows, trailing blanks removed, one per line
  // Every line that was ever completed on the screen, in order, including
  // those scrolled away or cleared; the tests of long runs read these.
  const std::vector<std::string>& History() const { return history_; }
  // History followed by the rows still on the screen that were written.
  std::vector<std::string> Transcript() const;
  int bells() const { return bells_; }
  int cursor_row() const { return cursor_row_; }

 private:
  void Retire(int row);
  std::array<std::string, kScreenRows> cells_;
  std::array<std::array<int, kScreenCols>, kScreenRows> colours_{};
  std::array<bool, kScreenRows> dirty_{};
  std::vector<std::string> history_;
  int bells_ = 0;
  int cursor_row_ = 1, cursor_col_ = 1;
};

}  // namespace gx5t
