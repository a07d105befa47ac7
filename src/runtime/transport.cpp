#include "runtime/transport.h"

#include <cmath>

#include "runtime/app.h"

namespace gx5t {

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

}  // namespace gx5t
