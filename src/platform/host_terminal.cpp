#include "platform/host_terminal.h"

#define NCURSES_NOMACROS
#include <curses.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>

#include "platform/host_clock.h"
#include "platform/host_exit.h"
#include "platform/terminal_type.h"

namespace gx5t {

namespace {

// How long ncurses waits after an Esc byte for the rest of a sequence: not
// at all. A sequence that came in one burst is there already; one that
// comes in pieces is put together by KeyDecoder, which also decides when an
// Esc is a lone Esc.
constexpr int kEscDelayMs = 0;
constexpr double kReadInterval = 0.001;
// How often a read that finds nothing also asks whether the terminal is
// still there.
constexpr double kHangUpCheckInterval = 0.05;

HostTerminal* g_active = nullptr;

// What the signal handler writes: prepared while the terminal is taken
// over, so the handler only calls write() and tcsetattr().
char g_reset_sequence[512];
std::size_t g_reset_length = 0;
struct termios g_saved_tty;
bool g_have_saved_tty = false;

void EmergencyTerminalReset() {
  std::size_t done = 0;
  while (done < g_reset_length) {
    ssize_t n = write(STDOUT_FILENO, g_reset_sequence + done, g_reset_length - done);
    if (n <= 0) break;  // a terminal that hung up takes nothing more
    done += static_cast<std::size_t>(n);
  }
  if (g_have_saved_tty) tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_tty);
}

void AppendCapability(const char* name, int line = -1) {
  char* cap = tigetstr(name);
  if (cap == nullptr || cap == reinterpret_cast<char*>(-1)) return;
  const char* text = line >= 0 ? tiparm(cap, line, 0) : cap;
  if (text == nullptr) return;
  std::size_t n = std::strlen(text);
  if (g_reset_length + n >= sizeof g_reset_sequence) return;
  std::memcpy(g_reset_sequence + g_reset_length, text, n);
  g_reset_length += n;
}

bool HasCapability(const char* name) {
  char* cap = tigetstr(name);
  return cap != nullptr && cap != reinterpret_cast<char*>(-1);
}

// Normal video, visible cursor, keypad back in normal mode, and the
// shell's screen back (or, on a terminal without an alternate screen, the
// cursor on the last line so the prompt comes below the program's text).
void PrepareResetSequence(int lines) {
  g_reset_length = 0;
  AppendCapability("sgr0");
  AppendCapability("cnorm");
  AppendCapability("rmkx");
  if (HasCapability("rmcup")) {
    AppendCapability("rmcup");
  } else {
    AppendCapability("cup", std::max(lines - 1, 0));
    static const char kNewLine[] = "\r\n";
    std::memcpy(g_reset_sequence + g_reset_length, kNewLine, 2);
    g_reset_length += 2;
  }
}

std::terminate_handler g_previous_terminate = nullptr;

// An exception that escapes main: the terminal first, so that the message
// of the default handler lands on the shell's screen and stays readable.
[[noreturn]] void OnTerminate() {
  if (g_active) g_active->Restore();
  if (g_previous_terminate) g_previous_terminate();
  std::abort();
}

void OnExit() {
  if (g_active) g_active->Restore();
}

char Shown(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return u >= 0x20 && u < 0x7F ? c : '?';
}

// A hung-up terminal reports POLLHUP (a pseudo-terminal whose other end
// closed) or reads as at its end: readable, with nothing to read.
bool TerminalHungUp(const pollfd& fd) {
  if (fd.revents & (POLLHUP | POLLERR | POLLNVAL)) return true;
  int waiting = 0;
  return (fd.revents & POLLIN) && ioctl(fd.fd, FIONREAD, &waiting) == 0 && waiting == 0;
}

// Before anything of the terminal is touched: a terminal on both standard
// input and output, of a type that can carry the screen.
void CheckTerminalUsable() {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))
    throw TerminalUnusable("gx5t must be run in a terminal: standard input and output are not one");
  std::string problem = TerminalTypeProblem(STDOUT_FILENO);
  if (!problem.empty()) throw TerminalUnusable(problem);
}

}  // namespace

HostTerminal::HostTerminal() {
  if (g_active) throw std::logic_error("only one HostTerminal may exist at a time");
  CheckTerminalUsable();
  g_have_saved_tty = tcgetattr(STDIN_FILENO, &g_saved_tty) == 0;

  screen_ = newterm(nullptr, stdout, stdin);
  if (screen_ == nullptr) {
    const char* term = std::getenv("TERM");
    throw TerminalUnusable(std::string("gx5t cannot drive the terminal type \"") + (term ? term : "") +
                           "\" (check TERM)");
  }
  set_term(screen_);
  active_ = true;
  g_active = this;

  cbreak();  // keys one by one; Ctrl-C still ends the program (SIGINT)
  noecho();
  nonl();  // Enter reads as CR, as on the PC
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  intrflush(stdscr, FALSE);
  meta(stdscr, TRUE);
  idlok(stdscr, TRUE);  // scroll the work area with the terminal's own scrolling
  set_escdelay(kEscDelayMs);
  curs_set(1);

  PrepareResetSequence(LINES);
  AddEmergencyCleanup(EmergencyTerminalReset);
  InstallExitSignalHandlers();
  static bool hooks_installed = false;
  if (!hooks_installed) {
    hooks_installed = true;
    g_previous_terminate = std::set_terminate(OnTerminate);
    std::atexit(OnExit);
  }

  text_.fill(std::string(kScreenCols, ' '));
  for (auto& row : colours_) row.fill(7);
  view_.Resize(LINES, COLS);
  Flush();
}

HostTerminal::~HostTerminal() { Restore(); }

void HostTerminal::Restore() {
  if (!active_) return;
  active_ = false;
  endwin();
  delscreen(screen_);
  screen_ = nullptr;
  // Only now: a signal during endwin still finds the emergency reset.
  RemoveEmergencyCleanup(EmergencyTerminalReset);
  g_active = nullptr;
}

void HostTerminal::Put(int row, int col, std::string_view text, int colour) {
  if (row < 1 || row > kScreenRows || col < 1) return;
  std::string& line = text_[row - 1];
  for (std::size_t i = 0; i < text.size() && col - 1 + static_cast<int>(i) < kScreenCols; ++i) {
    line[col - 1 + i] = text[i];
    colours_[row - 1][col - 1 + i] = static_cast<unsigned char>(colour);
  }
  dirty_[row - 1] = true;
  view_.Wrote(row);
}

void HostTerminal::ClearRows(int first, int last) {
  first = std::max(first, 1);
  last = std::min(last, kScreenRows);
  for (int r = first; r <= last; ++r) {
    text_[r - 1].assign(kScreenCols, ' ');
    colours_[r - 1].fill(7);
    dirty_[r - 1] = true;
  }
  view_.Cleared(first, last);
}

void HostTerminal::ScrollUp(int first, int last) {
  first = std::max(first, 1);
  last = std::min(last, kScreenRows);
  if (first > last) return;
  for (int r = first; r < last; ++r) {
    text_[r - 1] = text_[r];
    colours_[r - 1] = colours_[r];
    dirty_[r - 1] = true;
  }
  text_[last - 1].assign(kScreenCols, ' ');
  colours_[last - 1].fill(7);
  dirty_[last - 1] = true;
}

void HostTerminal::SetCursor(int row, int col) {
  cursor_row_ = row;
  cursor_col_ = col;
  cursor_moved_ = true;
}

void HostTerminal::Bell() {
  if (active_) beep();
}

void HostTerminal::DrawRow(int row, int line) {
  const std::string& text = text_[row - 1];
  int cols = view_.ShownCols();
  for (int c = 0; c < cols; ++c) {
    chtype attr = colours_[row - 1][c] >= 8 ? A_BOLD : A_NORMAL;
    mvwaddch(stdscr, line, c, static_cast<chtype>(static_cast<unsigned char>(Shown(text[c]))) | attr);
  }
}

void HostTerminal::Flush() {
  if (!active_) return;
  int first = view_.FirstRow(), shown = view_.ShownRows();
  bool all = redraw_all_ || first != drawn_first_row_;
  bool any = all || cursor_moved_;
  if (all) werase(stdscr);
  for (int line = 0; line < shown; ++line) {
    int row = first + line;
    if (all || dirty_[row - 1]) {
      DrawRow(row, line);
      any = true;
    }
  }
  dirty_.fill(false);
  if (all && view_.TooSmall() && view_.lines() > 0) {
    std::string notice = view_.Notice();
    wattron(stdscr, A_REVERSE);
    mvwaddnstr(stdscr, view_.lines() - 1, 0, notice.c_str(), std::min<int>(view_.cols(), notice.size()));
    wattroff(stdscr, A_REVERSE);
  }
  redraw_all_ = false;
  drawn_first_row_ = first;
  if (!any) return;
  int line = view_.LineOf(cursor_row_);
  int col = std::clamp(cursor_col_, 1, kScreenCols) - 1;
  if (line >= 0 && col < view_.ShownCols()) {
    curs_set(1);
    wmove(stdscr, line, col);
  } else {
    curs_set(0);
  }
  cursor_moved_ = false;
  wrefresh(stdscr);
}

void HostTerminal::OnResize() {
  view_.Resize(LINES, COLS);
  // Only the cursor position for a terminal without an alternate screen
  // depends on the size; leave the sequence alone otherwise, as a signal
  // may read it at any moment.
  if (!HasCapability("rmcup")) PrepareResetSequence(LINES);
  redraw_all_ = true;
  clearok(curscr, TRUE);  // the terminal's contents are unknown after a resize
  Flush();
}

void HostTerminal::ReadTerminal() {
  // Everything that waits, so that nothing stays in ncurses' own buffer
  // where poll() on the terminal would not see it; bounded against a flood.
  for (int i = 0; i < 1024; ++i) {
    int code = wgetch(stdscr);
    if (code == KEY_RESIZE) {
      OnResize();
      continue;
    }
    double now = MonotonicSeconds();
    decoder_.Feed(code == ERR ? KeyDecoder::kNothing : code, now);
    if (code != ERR) continue;
    // Nothing read: a terminal that has gone away reads so too, for ever.
    if (now >= next_hang_up_check_) {
      next_hang_up_check_ = now + kHangUpCheckInterval;
      pollfd fd{STDIN_FILENO, POLLIN, 0};
      if (poll(&fd, 1, 0) > 0 && TerminalHungUp(fd)) gone_ = true;
    }
    return;
  }
  next_read_ = 0;  // more waits: read on at the next poll
}

std::string HostTerminal::Poll() {
  if (decoder_.HasKey()) return decoder_.TakeKey();
  if (!active_ || gone_) return "";
  double now = MonotonicSeconds();
  if (now < next_read_) return "";
  next_read_ = now + kReadInterval;
  ReadTerminal();
  return decoder_.TakeKey();
}

void HostTerminal::WaitForKey(double until) {
  if (decoder_.HasKey() || gone_) return;
  if (!active_) {  // restored: no key comes any more, and waiting must not spin
    HostClock().SleepUntil(until);
    return;
  }
  double now = MonotonicSeconds();
  // A begun sequence or a lone Esc is settled as soon as its time is up.
  if (decoder_.Pending()) until = std::min(until, decoder_.Deadline() + 0.001);
  next_read_ = 0;
  if (!(until > now)) return;
  int ms = static_cast<int>(std::ceil(std::min(until - now, 3600.0) * 1000));
  pollfd fd{STDIN_FILENO, POLLIN, 0};
  // A signal (a resize) ends the wait early; the caller polls and waits again.
  if (poll(&fd, 1, ms) > 0 && TerminalHungUp(fd)) gone_ = true;
}

}  // namespace gx5t
