#pragma once
// Turns what the terminal library reads (bytes and its decoded KEY_ codes)
// into keystrokes in the DOS form of keyboard.h. Pure: it sees no terminal,
// only the codes and the times they were read, so the tests drive it alone.
//
// Esc ends the program, even in the middle of a write, so only a lone Esc
// may read as Esc. The terminal library waits a short delay after an Esc
// byte and hands over a known sequence as one KEY_ code; a sequence it does
// not know comes as 27 followed at once by the rest of its bytes. So: 27
// followed by "nothing waiting" is Esc; 27 followed by more bytes starts a
// sequence, which is read up to its final byte and then decoded from a
// small table of common terminal sequences, or dropped. A sequence cut off
// in the middle is dropped after kSequenceTimeout. Esc or a key with Alt
// (Esc as a prefix) gives nothing: such presses are not keys of this
// program.
#include <deque>
#include <string>

namespace gx5t {

class KeyDecoder {
 public:
  // Fed instead of a code when the read found nothing waiting.
  static constexpr int kNothing = -1;
  // How long the rest of a started sequence may take to arrive.
  static constexpr double kSequenceTimeout = 0.1;

  // One result of the terminal read (a byte 0..255, a KEY_ code, or
  // kNothing) at monotonic time `now`.
  void Feed(int code, double now);

  bool HasKey() const { return !keys_.empty(); }
  std::string TakeKey();
  // True while a sequence is begun but not complete.
  bool Pending() const { return state_ != State::kGround; }

 private:
  enum class State { kGround, kEsc, kCsi, kSs3, kLinuxF, kEscIntermediate, kString, kStringEsc };
  void Ground(int code);
  void FinishCsi(char final_byte);
  void FinishSs3(char final_byte);
  bool EmitLetterKey(char final_byte);
  void Emit(const std::string& key) {
    if (!key.empty()) keys_.push_back(key);
  }
  void Reset() {
    state_ = State::kGround;
    params_.clear();
    alt_ = false;
  }

  State state_ = State::kGround;
  std::string params_;  // parameter and intermediate bytes of a CSI sequence
  bool alt_ = false;    // the sequence came after an extra Esc (Alt held)
  int string_length_ = 0;
  double last_byte_time_ = 0;
  std::deque<std::string> keys_;
};

// The DOS keystroke for one KEY_ code of the terminal library ("" for one
// this program has no use for). Exposed for the tests.
std::string DosKeyForCursesCode(int code);

}  // namespace gx5t
