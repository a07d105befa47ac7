#pragma once
// Key events, taken between any two steps of whatever code runs:
// every console, keyboard, clock and serial action calls Check(). A live
// function key runs its handler nested, to its end, before the interrupted
// code goes on; a masked one is not remembered as an event (its keystroke
// stays readable). The end key is never masked: Check() throws EndProgram.
// A terminal that has gone away ends the program the same way, at once,
// also while the error trap holds the events (nobody is left to answer it).
#include <array>
#include <deque>
#include <functional>
#include <string>

#include "platform/keyboard.h"

namespace gx5t {

class Runtime;

// Unwinds the whole program to its entry point, which closes the channels,
// drops the lines and restores the terminal, and ends with `status`.
struct EndProgram {
  int status = 0;
};
// The end when the terminal has gone away: the status a hang-up gives.
constexpr int kTerminalGoneStatus = 129;

class Events {
 public:
  explicit Events(Runtime& rt);

  // Nearly always nothing is pending: that answer costs a flag test and
  // one question to the keyboard.
  void Check() {
    if (!end_pending_ && keys_.NothingPending()) return;
    TakeEvents();
  }

  // Function keys F1..F7.
  void SetHandler(int fkey, std::function<void()> handler);
  void SetLive(int fkey, bool live);
  bool IsLive(int fkey) const;

  // The end key, from start-up step 16 on.
  void BindEndKey(const std::string& keystroke) { end_key_ = keystroke; }

  // The keystroke buffer: what Check() took from the keyboard that was no
  // event, in order. "" when empty. It holds far more than anyone types
  // into one line (a pasted path, a name typed over a laggy link).
  static constexpr std::size_t kKeyboardBufferSize = 4096;
  std::string TakeKeystroke();
  bool KeystrokeWaiting();
  // Sleeps in the OS until a keystroke may be waiting, taking events meanwhile.
  void WaitForKeystroke();

  // While the error trap runs no event is taken; an end key pressed then
  // takes effect at the first check after it.
  void Hold(bool held) { held_ = held; }

  // True when keystrokes were dropped (the buffer overflowed) since the
  // last call; the call forgets it.
  bool TakeKeysLost();

 private:
  void TakeEvents();
  Runtime& rt_;
  KeySource& keys_;
  std::array<std::function<void()>, 8> handlers_{};
  std::array<bool, 8> live_{};
  std::string end_key_;
  bool end_pending_ = false;
  bool held_ = false;
  void Store(const std::string& k);
  std::deque<std::string> buffer_;
  bool keys_lost_ = false;
};

}  // namespace gx5t
