#include "protocol/acknowledgement.h"

#include "runtime/app.h"
#include "runtime/transport.h"

namespace gx5t {

FrameWindow::FrameWindow(App& app) : app_(app) { app_.rt.serial.SetWriteAhead(kFrameWriteAhead); }
FrameWindow::~FrameWindow() { app_.rt.serial.SetWriteAhead(0); }

// Each pass sleeps first, until a byte or just past the limit (at once
// when a byte waits), so that a byte costs one wait and one read of the
// driver, and the time-out test after it sees the expiry.
void WaitAck(App& app) {
  const double start = app.rt.os.clock.Now();
  for (;;) {
    AwaitInput(app, start + kAckTimeout + 1e-6);
    if (app.rt.os.clock.Now() - start > kAckTimeout) {
      app.NgCode = kNgNoAnswer;
      return;
    }
    if (ByteWaiting(app)) {
      TakeByte(app);
      if (app.ReplyByte == kAck) return;
      if (app.ReplyByte == kNak) {
        app.NgCode = kNgNak;
        return;
      }
    }
  }
}

}  // namespace gx5t
