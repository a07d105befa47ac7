/*
 * Gathers text for one row at a time and hands it to the sink once output leaves that row. Put
 * emits the old row before writing to another, so only pending_ can hold text.
 */
#include "platform/line_display.h"

namespace gx5t {

void LineDisplay::Put(int row, int col, std::string_view text, int) {
  if (row < 1 || row > kScreenRows || col < 1) return;
  if (pending_ != 0 && pending_ != row) Emit(pending_);
  std::string& line = rows_[static_cast<std::size_t>(row)];
  const std::size_t at = static_cast<std::size_t>(col - 1);
  if (line.size() < at) line.resize(at, ' ');
  // Overwrites in place and may grow the line: "XY" at column 3 of "abcdef" gives "abXYef".
  line.replace(at, std::min(text.size(), line.size() - at), text);
  if (failure_) failure_rows_[static_cast<std::size_t>(row)] = true;
  pending_ = row;
}

void LineDisplay::ClearRows(int first, int last) {
  if (pending_ >= first && pending_ <= last) Emit(pending_);
  for (int r = first; r <= last && r <= kScreenRows; ++r)
    if (r >= 1) rows_[static_cast<std::size_t>(r)].clear();
}

void LineDisplay::ScrollUp(int first, int last) {
  // Nothing needs shifting, as no other row holds text.
  if (pending_ >= first && pending_ <= last) Emit(pending_);
}

void LineDisplay::SetCursor(int row, int) {
  if (pending_ != 0 && row != pending_) Emit(pending_);
}

void LineDisplay::Finish() {
  if (pending_ != 0) Emit(pending_);
}

void LineDisplay::Emit(int row) {
  const std::size_t r = static_cast<std::size_t>(row);
  std::string line = std::move(rows_[r]);
  rows_[r].clear();
  const bool failure = failure_rows_[r];
  failure_rows_[r] = false;
  // Reset before the blank check, so a blank row leaves no state behind.
  pending_ = 0;
  if (line.find_first_not_of(' ') == std::string::npos) return;
  if (!failure) {
    kept_[next_] = line;
    next_ = (next_ + 1) % kKeptLines;
  }
  sink_(line, failure);
}

}  // namespace gx5t
