#pragma once
// Byte transport to the target: single bytes out, single bytes in without
// ever blocking, stale input dropped, and the one-byte acknowledgement
// awaited with a time-out.
#include <cstdint>

namespace gx5t {

class App;

constexpr std::uint8_t kAck = 0x05;
constexpr std::uint8_t kNak = 0x15;
constexpr double kAckTimeout = 1.0;  // seconds

// Waits until the transmit queue is empty, then queues the byte (the nearest
// integer of `value`).
void SendByte(App& app, double value);
// Takes one waiting byte into ReplyByte.
void TakeByte(App& app);
// Drops up to 100 waiting bytes.
void FlushInput(App& app);
// Up to 1 s for ACK (NgCode unchanged) or NAK (3); 2 on time-out.
void WaitAck(App& app);

// While one lives, the bytes sent may run up to kFrameWriteAhead ahead of
// the line and reach the driver together: a frame or a program command is
// handed over in a few writes instead of one per byte, and still leaves
// back to back in order. The sync bytes never go this way: each of them is
// sent only once the one before has entered the UART.
// 8 ms: the program wakes with 4 ms of bytes still to go, which covers a
// USB adapter's 1 ms from hand-over to the wire and a wake-up up to 3 ms
// late on a loaded machine (2 ms covered neither together), with a quarter
// of the wake-ups; a frame is handed over in two or three writes, and what
// the end key or a close waits for to drain stays a few milliseconds.
class FrameWindow {
 public:
  static constexpr double kFrameWriteAhead = 0.008;  // seconds
  explicit FrameWindow(App& app);
  ~FrameWindow();
  FrameWindow(const FrameWindow&) = delete;
  FrameWindow& operator=(const FrameWindow&) = delete;

 private:
  App& app_;
};

// True when at least one received byte waits (one trapped serial action).
bool ByteWaiting(App& app);
// Sleeps until a byte may be waiting or `deadline` passes.
void AwaitInput(App& app, double deadline);

}  // namespace gx5t
