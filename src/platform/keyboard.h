#pragma once
// The keyboard seam: keystrokes in the DOS form. A plain key is one byte
// ("a", "\r" for Enter, "\b" for Backspace, "\x1b" for Esc); an extended key
// is two bytes, NUL and the scan code (F1 = "\0;", F7 = "\0A", F11 = "\0\x85",
// Insert = "\0R", cursor up = "\0H").
#include <string>

namespace gx5t {

namespace keys {
inline const std::string kEsc = "\x1b";
inline const std::string kEnter = "\r";
inline const std::string kBackspace = "\b";
inline std::string Extended(char scan) { return std::string(1, '\0') + scan; }
inline std::string F(int n) {  // F1..F10 scan 59..68, F11 133, F12 134
  return Extended(static_cast<char>(n <= 10 ? 58 + n : 122 + n));
}
}  // namespace keys

class KeySource {
 public:
  virtual ~KeySource() = default;
  // One keystroke, or "" when none waits. Never blocks.
  virtual std::string Poll() = 0;
  // Sleeps until a keystroke may be waiting or the monotonic time `until`.
  virtual void WaitForKey(double until) = 0;
  // True once no keystroke can ever come (the terminal is gone): the
  // program then ends as by the end key.
  virtual bool Gone() const { return false; }
  // True only when Poll() would return "" and Gone() is false: the event
  // check asks this at every step of the program, so it must be cheap.
  // A source that cannot tell answers false and is polled every time.
  virtual bool NothingPending() const { return false; }
};

}  // namespace gx5t
