#pragma once
// A display without a screen, for runs from a script: what the program
// prints in its work area comes out as lines of text, in order, each once,
// when the cursor leaves its row (a line end, a scroll, a clear). Lines
// printed while the error trap reports a failure come out marked as such,
// so that they can go to another stream. Rows that hold only blanks (the
// eraser lines of the screen) give no line; bells make no sound.
#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "platform/display.h"

namespace gx5t {

class LineDisplay : public Display {
 public:
  using LineSink = std::function<void(std::string_view line, bool failure)>;
  // `wrap_failures`: the failure report's lines are wrapped at 80 columns,
  // for a terminal; otherwise (a file, a pipe) each stays one line, as
  // whatever reads them expects. The other lines are the work area's rows.
  explicit LineDisplay(LineSink sink, bool wrap_failures = true)
      : sink_(std::move(sink)), wrap_failures_(wrap_failures) {}
  // What is still on a row comes out at the end.
  ~LineDisplay() override { Finish(); }

  void Put(int row, int col, std::string_view text, int colour) override;
  void ClearRows(int first, int last) override;
  void ScrollUp(int first, int last) override;
  void SetCursor(int row, int col) override;
  void Bell() override {}
  void Flush() override {}
  void FailureReport(bool begins) override { failure_ = begins; }
  int Columns() const override { return failure_ && !wrap_failures_ ? kNoRightEdge : kScreenCols; }

  // Gives out the row being written, if any.
  void Finish();
  // The last line given out that was not part of a failure report, and
  // the one before it, and so on (back = 0, 1, ... up to kKeptLines - 1).
  const std::string& LastLine(int back = 0) const { return kept_[(next_ + kKeptLines - 1 - back) % kKeptLines]; }
  static constexpr int kKeptLines = 4;

 private:
  void Emit(int row);
  LineSink sink_;
  bool wrap_failures_;
  std::array<std::string, kScreenRows + 1> rows_;  // text written since the row was given out
  std::array<bool, kScreenRows + 1> failure_rows_{};
  int pending_ = 0;  // the row being written, 0 when none
  bool failure_ = false;
  std::array<std::string, kKeptLines> kept_;
  int next_ = 0;
};

}  // namespace gx5t
