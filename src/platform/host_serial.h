#pragma once
// A Linux tty as a serial port: the kind that serves a device path (a USB
// adapter, a /dev/serial/by-id link, a pseudo-terminal, /dev/ttyS0).
//
// A device is opened when the port is built (at its first use through
// HostSerialPorts, at start-up for the port the configuration writes
// through) and held for the run, so that its lines
// stay where the program put them: without becoming the controlling
// terminal, without waiting for carrier, exclusive to this program, raw
// 8N2 with no flow control, in the driver's low-latency mode where it has
// one. Linux raises DTR and RTS when a tty opens; they are dropped at once.
// A device without modem lines (a pseudo-terminal) carries data all the
// same; HasModemLines() is then false.
//
// Failures: a missing, busy, vanished or refused device is 68 (for a
// device the user may not open the detail says how to get access; a node
// with nothing behind it is DeviceAbsent); nothing here waits without
// bound. A device that vanished is opened again by Reopen() (DevicePort).
#include <string>

#include "platform/serial_port.h"

namespace gx5t {

class Clock;

class HostSerialPort : public DevicePort {
 public:
  // Opens and sets up `path`; throws Failure.
  HostSerialPort(Clock& clock, std::string path);
  // Drops DTR and RTS, restores the driver's latency mode, closes.
  ~HostSerialPort() override;
  HostSerialPort(const HostSerialPort&) = delete;
  HostSerialPort& operator=(const HostSerialPort&) = delete;

  void SetSpeed(unsigned bits_per_second) override;
  unsigned Speed() const override { return speed_; }
  void SetModemLines(bool dtr, bool rts) override;
  bool HasModemLines() const override { return has_modem_lines_; }
  void Write(const std::uint8_t* data, std::size_t n) override;
  std::size_t Read(std::uint8_t* buffer, std::size_t capacity) override;
  // One ppoll() of at most 20 ms (so that the caller takes key events
  // often), then one read() when something came.
  std::size_t ReadWithin(std::uint8_t* buffer, std::size_t capacity, double until) override;
  void Drain() override;
  void DiscardInput() override;

  const std::string& path() const { return path_; }

 private:
  void Open() override;
  void Release() override;
  [[noreturn]] void Gone(int err, const char* what);
  void CheckNotHungUp(short revents);
  Clock& clock_;
  std::string path_;
  int fd_ = -1;
  unsigned speed_ = 0;
  bool has_modem_lines_ = false;
};

// Drops DTR and RTS on every host serial device this process holds open
// and puts back the drivers' latency modes. Async-signal-safe: only
// ioctl calls on descriptors recorded when the devices were opened.
void DropSerialLinesForExit();
// The same without the latency modes, for a suspension (Ctrl-Z).
void DropSerialLinesForStop();

}  // namespace gx5t
