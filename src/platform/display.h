#pragma once
// The display seam: an 80 x 25 grid of character cells. Rows and columns
// count from 1. The console of the program (runtime/console.h) builds the DOS
// screen behaviour (cursor, scrolling region, print zones) on top of this.
#include <string_view>

namespace gx5t {

constexpr int kScreenRows = 25;
constexpr int kScreenCols = 80;

class Display {
 public:
  virtual ~Display() = default;
  // Writes text at (row, col); the caller never passes column 80.
  virtual void Put(int row, int col, std::string_view text, int colour) = 0;
  virtual void ClearRows(int first, int last) = 0;
  // Moves rows first+1..last up by one and clears row last.
  virtual void ScrollUp(int first, int last) = 0;
  virtual void SetCursor(int row, int col) = 0;
  virtual void Bell() = 0;
  // Makes what was drawn visible (the host batches output until then).
  virtual void Flush() = 0;
  // The error trap's report of a failure begins (true) or ends (false); a
  // display without a screen (the unattended one) sends its lines apart.
  virtual void FailureReport(bool /*begins*/) {}
  // Where the console wraps the text it writes now: the screen's right
  // edge, or none (kNoRightEdge) for lines that go to no screen.
  virtual int Columns() const { return kScreenCols; }
  static constexpr int kNoRightEdge = 1 << 20;
};

}  // namespace gx5t
