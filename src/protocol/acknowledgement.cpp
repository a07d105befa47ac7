#include "protocol/acknowledgement.h"

#include "protocol/write_state.h"
#include "runtime/runtime.h"
#include "runtime/transport.h"

namespace gx5t {

FrameWindow::FrameWindow(Runtime& rt) : rt_(rt) { rt_.serial.SetWriteAhead(kFrameWriteAhead); }
FrameWindow::~FrameWindow() { rt_.serial.SetWriteAhead(0); }

// Each pass sleeps first, until a byte or just past the limit (at once
// when a byte waits), so that a byte costs one wait and one read of the
// driver, and the time-out test after it sees the expiry.
void WaitAck(Runtime& rt, WriteState& write) {
  const double start = rt.os.clock.Now();
  for (;;) {
    AwaitInput(rt, start + kAckTimeout + 1e-6);
    if (rt.os.clock.Now() - start > kAckTimeout) {
      write.NgCode = kNgNoAnswer;
      return;
    }
    if (ByteWaiting(rt)) {
      TakeByte(rt, write.ReplyByte);
      if (write.ReplyByte == kAck) return;
      if (write.ReplyByte == kNak) {
        write.NgCode = kNgNak;
        return;
      }
    }
  }
}

}  // namespace gx5t
