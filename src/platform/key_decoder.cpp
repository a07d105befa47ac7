#include "platform/key_decoder.h"

#define NCURSES_NOMACROS
#include <curses.h>

#include <cstdlib>

#include "platform/keyboard.h"

namespace gx5t {

namespace {

constexpr int kEscByte = 27;
constexpr std::size_t kMaxParams = 32;
constexpr int kMaxStringLength = 512;

std::string Ext(int scan) { return keys::Extended(static_cast<char>(scan)); }

// Scan codes of the PC keyboard for the function keys with a modifier.
std::string ModifiedFunctionKey(int base_f1_to_f10, int f11_scan, int n) {
  if (n >= 1 && n <= 10) return Ext(base_f1_to_f10 + n - 1);
  if (n == 11 || n == 12) return Ext(f11_scan + n - 11);
  return "";
}

std::string ByteKey(int byte) {
  switch (byte) {
    case '\n': return keys::kEnter;  // Enter where the terminal sends LF
    case 127: return keys::kBackspace;
    case 0: return Ext(3);  // Ctrl-@, as the PC keyboard gives it
    default: return std::string(1, static_cast<char>(byte));
  }
}

}  // namespace

std::string DosKeyForCursesCode(int code) {
  if (code >= KEY_F(1) && code <= KEY_F(63)) {
    int n = code - KEY_F0;
    if (n <= 12) return keys::F(n);
    if (n <= 24) return ModifiedFunctionKey(0x54, 0x87, n - 12);  // Shift (xterm numbering)
    if (n <= 36) return ModifiedFunctionKey(0x5E, 0x89, n - 24);  // Ctrl
    if (n >= 49 && n <= 60) return ModifiedFunctionKey(0x68, 0x8B, n - 48);  // Alt
    return "";
  }
  switch (code) {
    case KEY_UP: return Ext('H');
    case KEY_DOWN: return Ext('P');
    case KEY_LEFT: return Ext('K');
    case KEY_RIGHT: return Ext('M');
    case KEY_HOME:
    case KEY_A1: return Ext('G');
    case KEY_END:
    case KEY_C1: return Ext('O');
    case KEY_PPAGE:
    case KEY_A3: return Ext('I');
    case KEY_NPAGE:
    case KEY_C3: return Ext('Q');
    case KEY_B2: return Ext('L');
    case KEY_IC: return Ext('R');
    case KEY_DC: return Ext('S');
    case KEY_BTAB: return Ext(0x0F);
    case KEY_ENTER: return keys::kEnter;
    case KEY_BACKSPACE: return keys::kBackspace;
    default: return "";
  }
}

std::string KeyDecoder::TakeKey() {
  if (keys_.empty()) return "";
  std::string k = keys_.front();
  keys_.pop_front();
  return k;
}

void KeyDecoder::Ground(int code) {
  if (code == kNothing) return;
  if (code == kEscByte) {
    state_ = State::kEsc;
    alt_ = false;
    return;
  }
  Emit(code <= 255 ? ByteKey(code) : DosKeyForCursesCode(code));
}

void KeyDecoder::Feed(int code, double now) {
  bool is_byte = code >= 0 && code <= 255;
  // A pending Esc or sequence whose time is up is settled first, also when
  // the read that shows it comes late: the lone Esc is taken (never
  // dropped), a cut sequence is dropped (never Esc). What comes this late
  // belongs to no sequence.
  if (Pending() && now - last_byte_time_ > kSequenceGap) {
    if (state_ == State::kEsc && !alt_) Emit(keys::kEsc);
    Reset();
    if (code == kNothing) return;
  }
  if (code != kNothing) last_byte_time_ = now;

  switch (state_) {
    case State::kGround:
      Ground(code);
      return;

    case State::kEsc:
      if (code == kNothing) {
        return;  // the rest of a sequence may still come
      } else if (code == kEscByte) {
        alt_ = true;  // Esc Esc: Alt+Esc, or Alt with a sequence
      } else if (code == '[') {
        state_ = State::kCsi;
        params_.clear();
      } else if (code == 'O') {
        state_ = State::kSs3;
        params_.clear();
      } else if (code == ']' || code == 'P' || code == '_' || code == '^' || code == 'X') {
        state_ = State::kString;
        string_length_ = 0;
      } else if (is_byte && code >= 0x20 && code <= 0x2F) {
        state_ = State::kEscIntermediate;
      } else {
        Reset();  // Alt with a key: not a key of this program
      }
      return;

    case State::kCsi:
      if (code == kNothing) return;  // the rest may still come
      if (code == '[' && params_.empty()) {
        state_ = State::kLinuxF;
      } else if (is_byte && code >= 0x20 && code <= 0x3F) {
        if (params_.size() < kMaxParams) params_ += static_cast<char>(code);
      } else if (is_byte && code >= 0x40 && code <= 0x7E) {
        if (!alt_ && params_.size() < kMaxParams) FinishCsi(static_cast<char>(code));
        Reset();
      } else {
        Reset();  // broken off by something else: drop it, then read that
        Ground(code);
      }
      return;

    case State::kSs3:
      if (code == kNothing) return;
      if (is_byte && code >= 0x30 && code <= 0x3F && params_.size() < kMaxParams) {
        params_ += static_cast<char>(code);
      } else if (is_byte && code >= 0x40 && code <= 0x7E) {
        if (!alt_) FinishSs3(static_cast<char>(code));
        Reset();
      } else {
        Reset();
        Ground(code);
      }
      return;

    case State::kLinuxF:  // the Linux console's F1 to F5: Esc [ [ A to E
      if (code == kNothing) return;
      if (!alt_ && code >= 'A' && code <= 'E') Emit(keys::F(code - 'A' + 1));
      Reset();
      if (!is_byte || code < 0x40 || code > 0x7E) Ground(code);
      return;

    case State::kEscIntermediate:  // Esc, intermediates, one final byte
      if (code == kNothing) return;
      if (is_byte && code >= 0x20 && code <= 0x2F) return;
      Reset();
      if (!is_byte || code < 0x30 || code > 0x7E) Ground(code);
      return;

    case State::kString:  // a control string, ended by BEL or Esc backslash
      if (code == kNothing) return;
      if (code == 7 || ++string_length_ > kMaxStringLength) {
        Reset();
      } else if (code == kEscByte) {
        state_ = State::kStringEsc;
      }
      return;

    case State::kStringEsc:
      if (code == kNothing) return;
      Reset();
      if (code != '\\') {  // not a string terminator: a new Esc sequence
        state_ = State::kEsc;
        Feed(code, now);
      }
      return;
  }
}

// The keys that CSI and SS3 sequences both end with a letter: the cursor
// keys, Home, End and F1 to F4. False for any other letter.
bool KeyDecoder::EmitLetterKey(char final_byte) {
  switch (final_byte) {
    case 'A': Emit(Ext('H')); return true;
    case 'B': Emit(Ext('P')); return true;
    case 'C': Emit(Ext('M')); return true;
    case 'D': Emit(Ext('K')); return true;
    case 'E': Emit(Ext('L')); return true;
    case 'H': Emit(Ext('G')); return true;
    case 'F': Emit(Ext('O')); return true;
    case 'P': case 'Q': case 'R': case 'S': Emit(keys::F(final_byte - 'P' + 1)); return true;
    default: return false;
  }
}

void KeyDecoder::FinishCsi(char final_byte) {
  // Parameters "n;m": n selects the key of a "~" sequence, m > 1 means a
  // modifier was held; such keys and private forms are none of ours.
  if (!params_.empty() && (params_[0] < '0' || params_[0] > ';')) return;
  int n = 0, m = 1;
  const char* p = params_.c_str();
  char* end = nullptr;
  if (*p != ';') {
    n = static_cast<int>(std::strtol(p, &end, 10));
    p = end;
  }
  if (*p == ';') {
    m = static_cast<int>(std::strtol(p + 1, &end, 10));
    p = end;
  }
  if (*p != '\0') return;
  if (final_byte == 'Z') {
    Emit(Ext(0x0F));  // Shift-Tab
    return;
  }
  if (m > 1) return;
  if (final_byte != '~') {
    EmitLetterKey(final_byte);
    return;
  }
  switch (n) {
    case 1: case 7: Emit(Ext('G')); return;
    case 2: Emit(Ext('R')); return;
    case 3: Emit(Ext('S')); return;
    case 4: case 8: Emit(Ext('O')); return;
    case 5: Emit(Ext('I')); return;
    case 6: Emit(Ext('Q')); return;
    case 11: case 12: case 13: case 14: case 15: Emit(keys::F(n - 10)); return;
    case 17: case 18: case 19: case 20: case 21: Emit(keys::F(n - 11)); return;
    case 23: case 24: Emit(keys::F(n - 12)); return;
    default: return;
  }
}

void KeyDecoder::FinishSs3(char final_byte) {
  if (!params_.empty() && params_ != "1") return;  // a modifier was held
  if (EmitLetterKey(final_byte)) return;
  if (final_byte == 'M') return Emit(keys::kEnter);
  if (final_byte == 'X') return Emit("=");
  // The numeric keypad in application mode: Esc O j..y.
  static const char kKeypad[] = "*+,-./0123456789";
  if (final_byte >= 'j' && final_byte <= 'y') Emit(std::string(1, kKeypad[final_byte - 'j']));
}

}  // namespace gx5t
