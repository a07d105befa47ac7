#pragma once
// The serial device seam: one COM port of the host, opened once and kept
// open for the run so that its modem lines stay where the program put them.
// Always 8 data bits, no parity, 2 stop bits, raw, no flow control.
#include <cstddef>
#include <cstdint>
#include <string>

namespace gx5t {

class SerialPort {
 public:
  virtual ~SerialPort() = default;
  virtual void SetSpeed(unsigned bits_per_second) = 0;
  virtual unsigned Speed() const = 0;
  // DTR powers the target (+5V control), RTS is its MD (mode) input.
  virtual void SetModemLines(bool dtr, bool rts) = 0;
  // False when the device has no modem lines (a pseudo-terminal); the data
  // path still works and SetModemLines then does nothing.
  virtual bool HasModemLines() const = 0;
  // Hands bytes to the driver; never blocks for long.
  virtual void Write(const std::uint8_t* data, std::size_t n) = 0;
  // Non-blocking read of what has arrived; returns the count read.
  virtual std::size_t Read(std::uint8_t* buffer, std::size_t capacity) = 0;
  // Sleeps until a byte has arrived or the monotonic time `until`, whichever
  // comes first, and reads what has arrived in the same call; returns the
  // count read (0 when nothing came). Returns at once when bytes are
  // waiting; may return 0 before `until`, so that the caller takes its
  // events.
  virtual std::size_t ReadWithin(std::uint8_t* buffer, std::size_t capacity, double until) = 0;
  // Returns when every byte written has left the wire.
  virtual void Drain() = 0;
  // Discards bytes received but not yet read.
  virtual void DiscardInput() = 0;
};

// COM1 to COM4. Port(n) opens the device on first use and keeps it;
// throws Failure (68: the device is missing, busy or refused).
class SerialPorts {
 public:
  virtual ~SerialPorts() = default;
  virtual SerialPort& Port(int number) = 0;
  // Opens COM`number` when its device is there, which drops its lines, and
  // keeps it (start-up takes hold of the port it will write through this
  // way). False, with nothing to report, when there is no such device;
  // throws as Port() does for a device that is there but cannot be had
  // (busy, refused).
  virtual bool OpenIfPresent(int number) = 0;
  // Drops DTR and RTS on every port that was opened (used on every exit path).
  virtual void DropAllLines() = 0;
};

}  // namespace gx5t
