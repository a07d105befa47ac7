#pragma once
// The serial channel (channel 1): the interrupt-driven COM channel of the DOS
// program, rebuilt over a host serial port. It keeps the behaviour the
// protocol relies on: a 512-byte transmit queue that reports "empty" as soon
// as the last byte queued has entered the UART (so bytes leave back to back
// at line speed), a receive queue that never blocks, MCR = 0Bh (DTR, RTS and
// OUT2 on) when it opens and MCR = 0 after draining when it closes. A port
// without modem lines is said once, at the first opening on it.
#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace gx5t {

class Runtime;
class SerialPort;

// The channel takes this open string ("COM1:9600,N,8,2,BIN,CD0,CS0,DS0"):
// Open() would not refuse it for its text.
bool OpenStringTaken(const std::string& open_string);

class SerialChannel {
 public:
  static constexpr int kTransmitCapacity = 512;
  explicit SerialChannel(Runtime& rt) : rt_(rt) {}

  // Opens on an open string (the port and its settings) such as
  // "COM1:9600,N,8,2,BIN,CD0,CS0,DS0".
  // Throws Failure: 55 when already open, 5 for a text it cannot take,
  // 68 / 70 when the device cannot be had.
  void Open(const std::string& open_string);
  // Lets the transmit queue drain, then drops DTR and RTS. Does nothing
  // when not open.
  void Close();
  bool IsOpen() const { return port_ != nullptr; }

  // Bytes waiting in the receive queue. Throws 52 when not open.
  int BytesWaiting();
  // Takes one byte; call only when BytesWaiting() > 0.
  std::uint8_t ReadByte();
  // Queues one byte. Throws 52 when not open.
  void WriteByte(std::uint8_t value);
  // 512 when the transmit queue is empty. Time only goes forward: when the
  // channel's last reading of the clock already shows the queue empty, it
  // is empty now, so the bytes of a frame are queued with one reading each.
  int FreeSpace() {
    if (port_ && clock_seen_ >= last_byte_start_ - write_ahead_) return kTransmitCapacity;
    return FreeSpaceNow();
  }

  // Sleeps in the OS until a byte is waiting or the monotonic time `until`;
  // what arrived is then in the receive queue.
  void WaitForInput(double until);
  // Sleeps until the transmit queue is empty.
  void WaitForFreeSpace();

  // How far ahead of the line the queue may run, in seconds. At 0 (the
  // default, and after every opening) the queue counts as empty only once
  // the last byte has entered the UART. With a window the queue counts as
  // empty while the bytes queued would all have entered the UART within the
  // window; they are handed to the driver together, just before the program
  // waits, and leave back to back as before, so a frame reaches the driver
  // in a few writes instead of one per byte. Never throws: bytes still held
  // go out with the next action on the channel.
  void SetWriteAhead(double seconds) { write_ahead_ = seconds; }

  SerialPort* port() { return port_; }

 private:
  int FreeSpaceNow();
  void NoticeMissingLines(int number, const SerialPort& port);
  void SendHeld(SerialPort& port);
  void Receive(std::size_t n);
  void ClearReceived();
  double ReadClock();
  Runtime& rt_;
  std::array<bool, 4> lines_notice_given_{};
  SerialPort* port_ = nullptr;
  int port_number_ = 0;
  std::vector<std::uint8_t> received_;  // the receive queue: received_[taken_] is the next byte
  std::size_t taken_ = 0;
  std::uint8_t buffer_[256];  // what one read from the driver takes
  double last_byte_start_ = 0;  // when the last queued byte enters the UART
  double write_ahead_ = 0;
  double clock_seen_ = std::numeric_limits<double>::lowest();  // the channel's last reading of the clock
  // Queued, not yet handed to the driver: at most a queue's worth.
  std::array<std::uint8_t, kTransmitCapacity> held_;
  std::size_t held_count_ = 0;
};

}  // namespace gx5t
