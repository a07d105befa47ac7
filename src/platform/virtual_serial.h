#pragma once
// The test implementation of the serial device seam: a virtual UART in
// virtual time. Bytes take 11 bit times (8N2) on the wire in each direction;
// every DTR/RTS change and every byte is recorded with its virtual time; a
// simulated peer (the target board) sits on the other end.
//
// With `adapter_latency` set it behaves like a USB-serial adapter: a write
// reaches the wire that long after it is handed over, and Drain() (the
// "transmit queue empty" query) answers only after that long. With
// `receive` set the adapter also holds what it receives: a byte that has
// arrived becomes readable a fixed time later, or at the next tick of a
// free-running timer (an FTDI adapter's latency timer ticks every 16 ms, 1 ms
// in low-latency mode; a CH340 answers in about 4 ms).
#include <cmath>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "platform/serial_port.h"
#include "platform/virtual_clock.h"

namespace gx5t {

// What sits on the far end of the wire.
class SerialPeer {
 public:
  virtual ~SerialPeer() = default;
  // A byte from the program has fully arrived (its stop bits included).
  virtual void OnByte(std::uint8_t value) = 0;
  // DTR or RTS changed.
  virtual void OnLines(bool dtr, bool rts) = 0;
  // The speed of the port changed (a peer at another speed sees noise).
  virtual void OnSpeed(unsigned /*bits_per_second*/) {}
};

// How long an adapter holds bytes going one way: `fixed` seconds, or, with
// `tick` set, until the next tick of a timer that ticks at phase + k * tick
// whatever the traffic (a byte that comes on a tick goes at once). The
// adapters' buffer-full flush (62 bytes on FTDI parts) is not modelled:
// the board's answers are 1 to 3 bytes.
struct AdapterDelay {
  double fixed = 0;  // seconds
  double tick = 0;   // seconds; 0: no timer, `fixed` holds
  double phase = 0;  // seconds
  // When a byte that arrives at `t` is passed on.
  double After(double t) const { return tick > 0 ? phase + std::ceil((t - phase) / tick - 1e-9) * tick : t + fixed; }
  // The longest hold: what the adapter can cost a turnaround.
  double Longest() const { return tick > 0 ? tick : fixed; }
};

struct VirtualSerialOptions {
  double adapter_latency = 0;  // seconds from hand-over to the wire; 0.001 models a USB adapter
  AdapterDelay receive = {};   // from the wire to the program
  bool has_modem_lines = true;
};

class VirtualSerialPort : public DevicePort {
 public:
  struct LineChange {
    double time;
    bool dtr, rts;
  };
  struct WireByte {
    double time;  // when the byte has fully arrived at the other end
    std::uint8_t value;
    unsigned speed;
    double readable;  // received bytes: when the program can read it (time + the adapter's hold)
  };

  VirtualSerialPort(VirtualClock& clock, VirtualSerialOptions options = {});

  // SerialPort
  void SetSpeed(unsigned bits_per_second) override;
  unsigned Speed() const override { return speed_; }
  void SetModemLines(bool dtr, bool rts) override;
  bool HasModemLines() const override { return options_.has_modem_lines; }
  void Write(const std::uint8_t* data, std::size_t n) override;
  std::size_t Read(std::uint8_t* buffer, std::size_t capacity) override;
  std::size_t ReadWithin(std::uint8_t* buffer, std::size_t capacity, double until) override;
  void Drain() override;
  void DiscardInput() override { rx_.clear(); }

  // The peer's side.
  void Attach(SerialPeer* peer) { peer_ = peer; }
  // The peer sends a byte now; it arrives after the bytes it sent before.
  void PeerSend(std::uint8_t value);
  bool dtr() const { return dtr_; }
  bool rts() const { return rts_; }

  // The adapter is pulled: every later operation fails with code 68 and
  // the port is gone; the far end sees its lines go down (nothing drives
  // them any more). Reopen() fails the same way until PlugIn().
  void Vanish();
  // The adapter is plugged back in: the next Reopen() finds it, and it
  // drains again.
  void PlugIn() { vanished_ = output_stalled_ = false; }
  // The output stops draining (a stuck adapter): Drain() fails with code
  // 68 from now on, as the host port does when its bounded wait runs out;
  // the modem lines still switch.
  void StallOutput() { output_stalled_ = true; }

  // How many times the program handed bytes over (calls of Write).
  std::size_t writes() const { return writes_; }
  const std::vector<LineChange>& line_trace() const { return lines_; }
  const std::vector<WireByte>& sent() const { return sent_; }      // program to peer
  const std::vector<WireByte>& received() const { return received_; }  // peer to program

 private:
  // A re-opening, as a host port's: 9600 bit/s and no input waiting.
  void Open() override;
  void Release() override;
  void CheckPresent();
  double ByteTime() const { return 11.0 / speed_; }
  VirtualClock& clock_;
  VirtualSerialOptions options_;
  SerialPeer* peer_ = nullptr;
  unsigned speed_ = 9600;
  bool dtr_ = false, rts_ = false;
  bool vanished_ = false;
  bool output_stalled_ = false;
  double tx_wire_free_ = 0;  // when the program-to-peer wire is free
  double rx_wire_free_ = 0;  // when the peer-to-program wire is free
  std::deque<std::uint8_t> rx_;
  std::vector<LineChange> lines_;
  std::vector<WireByte> sent_, received_;
  std::size_t writes_ = 0;
};

class VirtualSerialPorts : public SerialPorts {
 public:
  VirtualSerialPorts(VirtualClock& clock, VirtualSerialOptions options = {});
  SerialPort& Port(int number) override;  // 1..4; others fail with 68
  void DropAllLines() override;
  VirtualSerialPort& port(int number) { return *ports_.at(number - 1); }
  // Makes Port(number) fail with `code` (a missing or busy device).
  void Refuse(int number, int code) { refused_.at(number - 1) = code; }
  // No device behind COM`number` at all (an adapter not plugged in):
  // Port() fails with 68, OpenIfPresent() says false.
  void Unplug(int number) { absent_.at(number - 1) = true; }
  bool OpenIfPresent(int number) override;

 private:
  std::vector<std::unique_ptr<VirtualSerialPort>> ports_;
  std::vector<int> refused_ = std::vector<int>(4, 0);
  std::vector<bool> absent_ = std::vector<bool>(4, false);
};

}  // namespace gx5t
