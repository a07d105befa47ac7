/*
 * Attaches the simulated board to the port for this object's lifetime and starts it from the
 * present DTR/RTS levels.
 */
#include "target/virtual_target.h"

namespace gx5t::target {

VirtualTarget::VirtualTarget(VirtualClock& clock, VirtualSerialPort& port, TargetFaults faults)
    : clock_(clock), port_(port), board_(*this, std::move(faults)) {
  port_.Attach(this);
  board_.OnLines(port_.dtr(), port_.rts());
}

VirtualTarget::~VirtualTarget() { port_.Attach(nullptr); }

}  // namespace gx5t::target
