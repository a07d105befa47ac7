#pragma once
// Which rows of the program's 25-row screen a terminal shows.
//
// The program always draws on 25 rows of 80 columns. A terminal of 25 rows
// or more shows them all. Most terminals have 24 rows: they show rows 1-24
// until something is written on row 25; from then on they show rows 2-25
// (the bottom of the work area, where output scrolls, stays in sight and
// the menu's top banner line goes out of sight), until the whole screen is
// cleared (rows 1 to 25 together, as the main menu does when it is drawn).
//
// A terminal that is smaller still (fewer than 24 rows or 80 columns) uses
// its last line for a notice saying so and shows as many rows and columns
// as fit above it, by the same rule: the lowest row written since the last
// whole-screen clear stays in sight.
//
// Pure: the terminal code asks it where each row goes; the tests ask it too.
#include <string>

namespace gx5t {

class RowView {
 public:
  static constexpr int kModelRows = 25;
  static constexpr int kModelCols = 80;

  void Resize(int lines, int cols);
  // Text was written on model row `row`.
  void Wrote(int row);
  void Cleared(int first, int last);

  // The first model row shown (on terminal line 0) and how many follow.
  int FirstRow() const;
  int ShownRows() const;
  int ShownCols() const;
  // Terminal line (0-based) of a model row, or -1 when it is out of sight.
  int LineOf(int row) const;
  // True when the terminal is below 80 x 24; its last line then holds Notice().
  bool TooSmall() const { return lines_ < kModelRows - 1 || cols_ < kModelCols; }
  std::string Notice() const;

  int lines() const { return lines_; }
  int cols() const { return cols_; }

 private:
  int lines_ = kModelRows, cols_ = kModelCols;
  int lowest_written_ = 0;  // 0: nothing written since the last full clear
};

}  // namespace gx5t
