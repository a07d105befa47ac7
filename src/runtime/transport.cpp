#include "runtime/transport.h"

#include <cmath>

#include "runtime/app.h"

namespace gx5t {

FrameWindow::FrameWindow(App& app) : app_(app) { app_.rt.serial.SetWriteAhead(kFrameWriteAhead); }
FrameWindow::~FrameWindow() { app_.rt.serial.SetWriteAhead(0); }

bool ByteWaiting(App& app) {
  bool waiting = false;
  app.rt.trap.Run([&] {
    app.rt.events.Check();
    waiting = app.rt.serial.BytesWaiting() > 0;
  });
  return waiting;
}

void AwaitInput(App& app, double deadline) {
  app.rt.trap.Run([&] {
    app.rt.events.Check();
    app.rt.serial.WaitForInput(deadline);
  });
}

void SendByte(App& app, double value) {
  app.rt.trap.Run([&] {
    for (;;) {
      app.rt.events.Check();
      if (app.rt.serial.FreeSpace() == SerialChannel::kTransmitCapacity) break;
      app.rt.serial.WaitForFreeSpace();
    }
  });
  app.rt.trap.Run([&] {
    app.rt.events.Check();
    app.rt.serial.WriteByte(static_cast<std::uint8_t>(static_cast<long>(std::nearbyint(value)) & 0xFF));
  });
}

void TakeByte(App& app) {
  app.rt.trap.Run([&] {
    app.rt.events.Check();
    app.ReplyByte = app.rt.serial.ReadByte();
  });
}

void FlushInput(App& app) {
  for (int i = 0; i < 100; ++i) {
    if (!ByteWaiting(app)) return;
    TakeByte(app);
  }
}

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
