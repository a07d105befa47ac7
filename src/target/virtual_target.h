#pragma once
// The simulated target board on the far end of a virtual UART, in virtual
// time: it sees the program's DTR/RTS changes and bytes as they arrive on
// the wire and answers through the same wire.
#include "platform/virtual_clock.h"
#include "platform/virtual_serial.h"
#include "target/target_board.h"

namespace gx5t::target {

class VirtualTarget : public SerialPeer, public TargetLink {
 public:
  VirtualTarget(VirtualClock& clock, VirtualSerialPort& port, TargetFaults faults = {});
  ~VirtualTarget() override;
  VirtualTarget(const VirtualTarget&) = delete;
  VirtualTarget& operator=(const VirtualTarget&) = delete;

  TargetBoard& board() { return board_; }

  // SerialPeer
  void OnByte(std::uint8_t value) override { board_.OnByte(value); }
  void OnLines(bool dtr, bool rts) override { board_.OnLines(dtr, rts); }

  // TargetLink
  double Now() override { return clock_.Now(); }
  void At(double t, std::function<void()> what) override { clock_.Schedule(t, std::move(what)); }
  void Send(std::uint8_t value) override { port_.PeerSend(value); }

 private:
  VirtualClock& clock_;
  VirtualSerialPort& port_;
  TargetBoard board_;
};

}  // namespace gx5t::target
