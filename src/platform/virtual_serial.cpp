/*
 * Models each direction of the wire by the time it becomes free: a byte starts when it is handed
 * over or when the wire is free, whichever is later, and an event on the virtual clock delivers
 * it. Write feeds the peer and PeerSend fills rx_, which Read empties; ReadWithin and Drain move
 * the clock themselves, so that these events run. The set of four ports decides whether a number
 * can be opened before it hands out the port.
 */
#include "platform/virtual_serial.h"

#include <algorithm>

#include "platform/failure.h"

namespace gx5t {

VirtualSerialPort::VirtualSerialPort(VirtualClock& clock, VirtualSerialOptions options)
    : clock_(clock), options_(options) {}

void VirtualSerialPort::CheckPresent() {
  if (vanished_) Lose(Failure(kDeviceUnavailable, "the serial adapter is gone"));
}

// A pulled adapter is no device at all, as a tty's node that went with it.
void VirtualSerialPort::Open() {
  if (vanished_) throw DeviceAbsent(Failure(kDeviceUnavailable, "the serial adapter is gone"));
  SetSpeed(9600);
  rx_.clear();
}

void VirtualSerialPort::Release() {
  // SetModemLines would fail on a vanished port, whose lines Vanish has already dropped.
  if (!vanished_) SetModemLines(false, false);
}

void VirtualSerialPort::Vanish() {
  if (vanished_) return;
  vanished_ = true;
  // The lines fall at once, without the adapter latency, and the trace gets an entry only if one
  // was up.
  if (dtr_ || rts_) lines_.push_back({clock_.Now(), false, false});
  dtr_ = rts_ = false;
  if (peer_) peer_->OnLines(false, false);
}

void VirtualSerialPort::SetSpeed(unsigned bits_per_second) {
  CheckPresent();
  // At least 1, because ByteTime divides by the speed.
  speed_ = std::max(1u, bits_per_second);
  if (peer_) peer_->OnSpeed(speed_);
}

void VirtualSerialPort::SetModemLines(bool dtr, bool rts) {
  CheckPresent();
  if (!options_.has_modem_lines) return;
  if (dtr == dtr_ && rts == rts_) return;
  dtr_ = dtr;
  rts_ = rts;
  double t = clock_.Now() + options_.adapter_latency;
  lines_.push_back({t, dtr, rts});
  if (peer_) {
    // dtr_ and rts_ have switched already; with a latency the peer hears of it only at the traced
    // time.
    if (options_.adapter_latency > 0)
      clock_.Schedule(t, [this, dtr, rts] { peer_->OnLines(dtr, rts); });
    else
      peer_->OnLines(dtr, rts);
  }
}

void VirtualSerialPort::Write(const std::uint8_t* data, std::size_t n) {
  CheckPresent();
  ++writes_;
  double handed = clock_.Now() + options_.adapter_latency;
  for (std::size_t i = 0; i < n; ++i) {
    // At 9600 bit/s a byte takes 11/9600 s, about 1.146 ms: two bytes written at time 0 without
    // latency arrive at about 1.146 and 2.292 ms.
    double start = std::max(handed, tx_wire_free_);
    tx_wire_free_ = start + ByteTime();
    std::uint8_t value = data[i];
    sent_.push_back({tx_wire_free_, value, speed_, tx_wire_free_});
    clock_.Schedule(tx_wire_free_, [this, value] {
      if (peer_) peer_->OnByte(value);
    });
  }
}

void VirtualSerialPort::PeerSend(std::uint8_t value) {
  if (vanished_) return;
  double start = std::max(clock_.Now(), rx_wire_free_);
  rx_wire_free_ = start + ByteTime();
  // The adapter holds what arrives for its receive delay (none by default).
  const double readable = options_.receive.After(rx_wire_free_);
  // The hold delays only the reading, not the next byte on the wire. With a 16 ms tick and phase
  // 0, a byte that arrives at 5 ms is readable at 16 ms.
  received_.push_back({rx_wire_free_, value, speed_, readable});
  clock_.Schedule(readable, [this, value] { rx_.push_back(value); });
}

std::size_t VirtualSerialPort::Read(std::uint8_t* buffer, std::size_t capacity) {
  CheckPresent();
  std::size_t n = std::min(capacity, rx_.size());
  std::copy_n(rx_.begin(), n, buffer);
  rx_.erase(rx_.begin(), rx_.begin() + static_cast<long>(n));
  return n;
}

std::size_t VirtualSerialPort::ReadWithin(std::uint8_t* buffer, std::size_t capacity, double until) {
  CheckPresent();
  // Jump from one scheduled event to the next until a byte is waiting.
  while (rx_.empty() && !clock_.Reached(until)) clock_.AdvanceTo(clock_.NextEventTime(until) < until
                                                                    ? clock_.NextEventTime(until)
                                                                    : until);
  // Returns 0 when the time ran out; otherwise takes what is there, without waiting for the buffer
  // to fill.
  return Read(buffer, capacity);
}

void VirtualSerialPort::Drain() {
  CheckPresent();
  if (output_stalled_) Lose(Failure(kDeviceUnavailable, "the output does not drain"));
  // Even with an idle wire this takes the full latency; with bytes still queued it lasts at least
  // until the last one is through.
  clock_.AdvanceTo(std::max(clock_.Now() + options_.adapter_latency, tx_wire_free_));
}

VirtualSerialPorts::VirtualSerialPorts(VirtualClock& clock, VirtualSerialOptions options) {
  for (int i = 0; i < 4; ++i) ports_.push_back(std::make_unique<VirtualSerialPort>(clock, options));
}

SerialPort& VirtualSerialPorts::Port(int number) {
  if (number < 1 || number > 4) throw Failure(kDeviceUnavailable);
  // Tested before the refusal, so an unplugged port counts as absent even when a refusal code is
  // set for it.
  if (absent_[number - 1]) throw DeviceAbsent(Failure(kDeviceUnavailable));
  if (refused_[number - 1]) throw Failure(refused_[number - 1]);
  return ReopenIfLost(*ports_[number - 1]);
}

bool VirtualSerialPorts::OpenIfPresent(int number) { return OpenUnlessAbsent(*this, number); }

void VirtualSerialPorts::DropAllLines() {
  for (auto& port : ports_) DropLinesQuietly(*port);
}

}  // namespace gx5t
