#pragma once
// The target's one-byte acknowledgement of a frame or a command, awaited
// with a time-out, and the write-ahead window a frame or a command is
// handed over in.
#include <cstdint>

namespace gx5t {

class Runtime;
struct WriteState;

constexpr std::uint8_t kAck = 0x05;
constexpr std::uint8_t kNak = 0x15;
constexpr double kAckTimeout = 1.0;  // seconds

// Up to 1 s for ACK (NgCode unchanged) or NAK (3); 2 on time-out.
void WaitAck(Runtime& rt, WriteState& write);

// While one lives, the bytes sent may run up to kFrameWriteAhead ahead of
// the line and reach the driver together: a frame or a program command is
// handed over in a few writes instead of one per byte, and still leaves
// back to back in order. The sync bytes never go this way: each of them is
// sent only once the one before has entered the UART.
// 16 ms: at 115200 bit/s a whole frame (12.7 ms on the wire) reaches the
// driver in one write, so a page costs two writes and no wake-up while it
// goes out; at lower speeds the program wakes with 8 ms of bytes still to
// go, which covers a USB adapter's 1 ms from hand-over to the wire and a
// wake-up several milliseconds late on a loaded machine. What the end key
// or a close waits for to drain stays below 20 ms.
class FrameWindow {
 public:
  static constexpr double kFrameWriteAhead = 0.016;  // seconds
  explicit FrameWindow(Runtime& rt);
  ~FrameWindow();
  FrameWindow(const FrameWindow&) = delete;
  FrameWindow& operator=(const FrameWindow&) = delete;

 private:
  Runtime& rt_;
};

}  // namespace gx5t
