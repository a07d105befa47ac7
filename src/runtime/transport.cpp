/*
 * Moves single bytes over the serial channel, running each channel action inside rt.trap after an
 * event check.
 */
#include "runtime/transport.h"

#include <cmath>

#include "runtime/runtime.h"

namespace gx5t {

bool ByteWaiting(Runtime& rt) {
  // Stays false unless the action gets as far as the count.
  bool waiting = false;
  rt.trap.Run([&] {
    rt.events.Check();
    waiting = rt.serial.BytesWaiting() > 0;
  });
  return waiting;
}

void AwaitInput(Runtime& rt, double deadline) {
  rt.trap.Run([&] {
    rt.events.Check();
    rt.serial.WaitForInput(deadline);
  });
}

void SendByte(Runtime& rt, double value) {
  rt.trap.Run([&] {
    for (;;) {
      rt.events.Check();
      if (rt.serial.FreeSpace() == SerialChannel::kTransmitCapacity) break;
      rt.serial.WaitForFreeSpace();
    }
  });
  rt.trap.Run([&] {
    rt.events.Check();
    // Keeps the low eight bits: 256 goes out as 0, -1 as 255.
    rt.serial.WriteByte(static_cast<std::uint8_t>(static_cast<long>(std::nearbyint(value)) & 0xFF));
  });
}

void TakeByte(Runtime& rt, int& reply_byte) {
  rt.trap.Run([&] {
    rt.events.Check();
    reply_byte = rt.serial.ReadByte();
  });
}

void FlushInput(Runtime& rt) {
  // The limit ends the flush even when bytes keep arriving.
  for (int i = 0; i < 100; ++i) {
    if (!ByteWaiting(rt)) return;
    int dropped = 0;
    TakeByte(rt, dropped);
  }
}

}  // namespace gx5t
