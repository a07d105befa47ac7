#pragma once
// The real screen and keyboard: the terminal on standard input and output,
// through ncurses. The program's 80 x 25 screen is kept here and drawn on
// Flush(); RowView (row_view.h) decides which rows a terminal of another
// size shows. Keys come in the DOS form of keyboard.h (KeyDecoder).
//
// The terminal is put back as it was found on every way out: the
// destructor and Restore() (normal end, an exception that unwinds main), an
// exit() call (atexit), an exception that escapes main (std::terminate),
// and the terminating and crash signals (host_exit.h: the reset sequences
// and the saved tty modes are written from the signal handler, then the
// process ends by the same signal).
#include <array>
#include <stdexcept>
#include <string>

#include "platform/display.h"
#include "platform/key_decoder.h"
#include "platform/keyboard.h"
#include "platform/row_view.h"

struct screen;  // ncurses' SCREEN

namespace gx5t {

// Why the terminal cannot be taken over, in one line for the shell.
struct TerminalUnusable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class HostTerminal : public Display, public KeySource {
 public:
  // Takes over the terminal. Throws TerminalUnusable, touching nothing,
  // when standard input or output is not a terminal, when TERM is unset or
  // names a type the terminal database does not know, or when the type
  // cannot place the cursor (TERM=dumb); only one HostTerminal may exist
  // at a time.
  HostTerminal();
  ~HostTerminal() override;
  HostTerminal(const HostTerminal&) = delete;
  HostTerminal& operator=(const HostTerminal&) = delete;

  // Puts the terminal back as it was found (leaving the program's screen
  // for the shell's); later calls do nothing, and so does every other call
  // afterwards. Call it before printing a message for the shell.
  void Restore();

  // Display
  void Put(int row, int col, std::string_view text, int colour) override;
  void ClearRows(int first, int last) override;
  void ScrollUp(int first, int last) override;
  void SetCursor(int row, int col) override;
  void Bell() override;
  void Flush() override;

  // KeySource. Poll() is called at every step of the program, so it reads
  // the terminal at most once a millisecond and is otherwise a clock read.
  std::string Poll() override;
  void WaitForKey(double until) override;
  // The terminal hung up (POLLHUP, an end of file or a read error), seen
  // by a wait or by a read that found nothing (checked every 50 ms).
  bool Gone() const override { return gone_; }

 private:
  void ReadTerminal();
  void OnResize();
  void DrawRow(int row, int line);

  screen* screen_ = nullptr;
  bool active_ = false;
  std::array<std::string, kScreenRows> text_;
  std::array<std::array<unsigned char, kScreenCols>, kScreenRows> colours_{};
  std::array<bool, kScreenRows> dirty_{};
  bool redraw_all_ = true;
  int drawn_first_row_ = 0;
  int cursor_row_ = 1, cursor_col_ = 1;
  bool cursor_moved_ = true;
  RowView view_;
  KeyDecoder decoder_;
  double next_read_ = 0;
  double next_hang_up_check_ = 0;
  bool gone_ = false;
};

}  // namespace gx5t
