#pragma once
// Turns what the terminal library reads (bytes and its decoded KEY_ codes)
// into keystrokes in the DOS form of keyboard.h. Pure: it sees no terminal,
// only the codes and the times they were read, so the tests drive it alone.
//
// Esc ends the program, even in the middle of a write, so only a lone Esc
// may read as Esc. A key's sequence may reach the program in pieces (a
// laggy ssh link, a loaded machine): the terminal library hands over a
// sequence it knows as one KEY_ code only when it came in one piece, and
// otherwise as 27 and the rest of its bytes as they come. So an Esc byte is
// taken as Esc only when nothing has followed it for kSequenceGap; bytes
// that follow it sooner start a sequence, which is read up to its final
// byte and then decoded from a small table of common terminal sequences, or
// dropped. A sequence whose rest does not come within kSequenceGap of its
// last byte is dropped, never Esc. Esc or a key with Alt (Esc as a prefix)
// gives nothing: such presses are not keys of this program.
#include <deque>
#include <string>

namespace gx5t {

class KeyDecoder {
 public:
  // Fed instead of a code when the read found nothing waiting.
  static constexpr int kNothing = -1;
  // How far apart the bytes of one sequence may arrive, and so how long a
  // lone Esc waits before it is taken: sequences split by up to 100 ms
  // still decode as their key, and Esc still ends the program within a
  // quarter of a second.
  static constexpr double kSequenceGap = 0.15;

  // One result of the terminal read (a byte 0..255, a KEY_ code, or
  // kNothing) at monotonic time `now`.
  void Feed(int code, double now);

  bool HasKey() const { return !keys_.empty(); }
  std::string TakeKey();
  // True while a sequence (or a lone Esc) is begun but not complete.
  bool Pending() const { return state_ != State::kGround; }
  // While pending: the time at which a feed of kNothing settles it (takes
  // the lone Esc, or drops the cut sequence).
  double Deadline() const { return last_byte_time_ + kSequenceGap; }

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
