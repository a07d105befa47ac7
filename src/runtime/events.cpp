#include "runtime/events.h"

#include "runtime/runtime.h"

namespace gx5t {

namespace {
int FunctionKeyNumber(const std::string& k) {
  if (k.size() != 2 || k[0] != '\0') return 0;
  int scan = static_cast<unsigned char>(k[1]);
  return scan >= 59 && scan <= 65 ? scan - 58 : 0;
}
}  // namespace

Events::Events(Runtime& rt) : rt_(rt), keys_(rt.os.keys) {}

void Events::SetHandler(int fkey, std::function<void()> handler) { handlers_.at(fkey) = std::move(handler); }
void Events::SetLive(int fkey, bool live) { live_.at(fkey) = live; }
bool Events::IsLive(int fkey) const { return live_.at(fkey); }

void Events::TakeEvents() {
  for (;;) {
    if (keys_.Gone()) throw EndProgram{kTerminalGoneStatus};
    if (end_pending_ && !held_) {
      end_pending_ = false;
      throw EndProgram{};
    }
    std::string k = keys_.Poll();
    if (k.empty()) return;
    if (!end_key_.empty() && k == end_key_) {
      end_pending_ = true;
      // While the trap holds events, the end key also answers a waiting
      // "Press any key" prompt, so the program ends right after the
      // recovery instead of waiting for a second key.
      if (held_) Store(k);
      continue;
    }
    int f = FunctionKeyNumber(k);
    if (f != 0 && live_[f] && handlers_[f] && !held_) {
      int saved = rt_.trap.EnterHandler();
      try {
        handlers_[f]();
      } catch (...) {
        rt_.trap.LeaveHandler(saved);
        throw;
      }
      rt_.trap.LeaveHandler(saved);
      continue;
    }
    Store(k);
  }
}

// A full buffer drops what it holds as well as the key that did not fit,
// so no line is ever read with a piece cut out of it; the bell says so and
// the line reader refuses the line it was reading (KeysLost).
void Events::Store(const std::string& k) {
  if (buffer_.size() < kKeyboardBufferSize) {
    buffer_.push_back(k);
    return;
  }
  buffer_.clear();
  keys_lost_ = true;
  rt_.os.display.Bell();
  if (k == end_key_) buffer_.push_back(k);  // it still answers the trap's key prompt
}

bool Events::TakeKeysLost() {
  bool lost = keys_lost_;
  keys_lost_ = false;
  return lost;
}

std::string Events::TakeKeystroke() {
  Check();
  if (buffer_.empty()) return "";
  std::string k = buffer_.front();
  buffer_.pop_front();
  return k;
}

bool Events::KeystrokeWaiting() {
  Check();
  return !buffer_.empty();
}

void Events::WaitForKeystroke() {
  for (;;) {
    Check();
    if (!buffer_.empty()) return;
    keys_.WaitForKey(rt_.os.clock.Now() + 0.05);
  }
}

}  // namespace gx5t
