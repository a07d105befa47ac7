#include "protocol/sync.h"

#include "runtime/transport.h"
#include "serial/com_port.h"
#include "serial/line_control.h"
#include "protocol/write_state.h"
#include "runtime/runtime.h"
#include "runtime/timing.h"

namespace gx5t {

namespace {

void ReportNoSync(Runtime& rt, WriteState& write) {
  rt.console.PrintLine(" The synchronization doesn't come off !!");
  rt.console.Bell();
  rt.console.Bell();
  write.NgCode = kNgNoSync;
}

}  // namespace

void SyncStep(Runtime& rt, WriteState& write, std::uint8_t sync_byte, std::string_view success_message) {
  const double start = rt.os.clock.Now();
  for (;;) {
    if (rt.os.clock.Now() - start > kSyncTimeout) {
      ReportNoSync(rt, write);
      return;
    }
    SendByte(rt, sync_byte);
    if (ByteWaiting(rt)) {
      TakeByte(rt, write.ReplyByte);
      if (write.ReplyByte == sync_byte) {
        rt.console.PrintLine(success_message);
        return;
      }
    }
  }
}

void Synchronise(Runtime& rt, WriteState& write, const WriteSettings& settings) {
  write.NgCode = kNgNone;
  SetPowerLine(rt, settings.link, 1);
  DelayMs(rt, 10);
  OpenComPort(rt, settings.link, settings.machine_type);
  DelayMs(rt, 50);
  // A channel that failed to open (the error trap went on after it) cannot
  // synchronise; sending into it would only repeat the trap's message for
  // every sync byte for 3 seconds.
  if (!rt.serial.IsOpen()) {
    ReportNoSync(rt, write);
    return;
  }
  SyncStep(rt, write, kSyncFirst, " The synchronization came off. 00h OK !!");
  FlushInput(rt);
  if (write.NgCode == kNgNone) {
    SyncStep(rt, write, kSyncSecond, " The synchronization came off. 5Ah OK !! ");
    FlushInput(rt);
  }
}

}  // namespace gx5t
