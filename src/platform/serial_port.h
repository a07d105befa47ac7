#pragma once
// The serial device seam: one COM port of the host, opened once and kept
// open for the run so that its modem lines stay where the program put them.
// Always 8 data bits, no parity, 2 stop bits, raw, no flow control.
//
// Every kind of port (a tty, a network port over RFC 2217, the virtual
// port of the tests) and the trace around any of them implement SerialPort
// whole: no method has a default, so a kind or a decorator that leaves one
// out does not compile. The host's kinds are built from a port
// name by OpenSerialPort (serial_port_factory.h); the virtual
// ports, which need the virtual clock and a simulated board, by the tests'
// VirtualSerialPorts.
//
// A device that vanishes (an adapter pulled, a tty hung up, a server gone)
// is a failure with code 68 and leaves the port gone(); the port is opened
// afresh at its next use through SerialPorts (ReopenIfLost below), as the
// same object, so an adapter plugged back in serves again without a
// restart.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/failure.h"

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
  // The device was lost: an action failed with 68 because the device
  // vanished or stopped answering. Stays true until Reopen() succeeds.
  virtual bool gone() const = 0;
  // Lets go of the device and opens it afresh, as the first opening did:
  // both lines low, 9600 bit/s, no input waiting. Throws Failure as that
  // opening does (68 while the device is still away), and the port then
  // stays gone.
  virtual void Reopen() = 0;
};

// The rule for a port about to be used, whatever its kind: a port whose
// device was lost is opened afresh. Returns `port`.
SerialPort& ReopenIfLost(SerialPort& port);

// Thrown by an opening when there is no device at all behind the port (no
// such node, no hardware behind it): what SerialPorts::OpenIfPresent tells
// from a device that is there but cannot be had.
struct DeviceAbsent : Failure {
  explicit DeviceAbsent(Failure failure) : Failure(std::move(failure)) {}
};

// What the kinds of device port share: the loss of the device and the
// re-opening, by one rule. A kind supplies its opening and its release.
class DevicePort : public SerialPort {
 public:
  bool gone() const final { return gone_; }
  void Reopen() final;

 protected:
  // The device vanished or stopped answering: the port is gone and
  // `failure` (code 68) is thrown.
  [[noreturn]] void Lose(Failure failure);
  // Opens the device and sets it up; throws Failure.
  virtual void Open() = 0;
  // Drops the lines where that can still be done and lets go of the
  // device; never throws.
  virtual void Release() = 0;

 private:
  bool gone_ = false;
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

// What OpenIfPresent does on any set: Port(number), and false instead of
// the failure when that found no device at all.
bool OpenUnlessAbsent(SerialPorts& ports, int number);

// Drops both lines of `port` where it has them; a failure is no news on
// the way out, so it is swallowed.
void DropLinesQuietly(SerialPort& port);

}  // namespace gx5t
