#include "protocol/sync.h"

#include "runtime/transport.h"
#include "serial/com_port.h"
#include "serial/line_control.h"
#include "runtime/app.h"
#include "runtime/timing.h"

namespace gx5t {

namespace {

void ReportNoSync(App& app) {
  app.rt.console.PrintLine(" The synchronization doesn't come off !!");
  app.rt.console.Bell();
  app.rt.console.Bell();
  app.NgCode = kNgNoSync;
}

}  // namespace

void SyncStep(App& app, std::uint8_t sync_byte, std::string_view success_message) {
  const double start = app.rt.os.clock.Now();
  for (;;) {
    if (app.rt.os.clock.Now() - start > kSyncTimeout) {
      ReportNoSync(app);
      return;
    }
    SendByte(app, sync_byte);
    if (ByteWaiting(app)) {
      TakeByte(app);
      if (app.ReplyByte == sync_byte) {
        app.rt.console.PrintLine(success_message);
        return;
      }
    }
  }
}

void Synchronise(App& app) {
  app.NgCode = kNgNone;
  SetPowerLine(app, 1);
  DelayMs(app.rt, 10);
  OpenComPort(app);
  DelayMs(app.rt, 50);
  // A channel that failed to open (the error trap went on after it) cannot
  // synchronise; sending into it would only repeat the trap's message for
  // every sync byte for 3 seconds.
  if (!app.rt.serial.IsOpen()) {
    ReportNoSync(app);
    return;
  }
  SyncStep(app, kSyncFirst, " The synchronization came off. 00h OK !!");
  FlushInput(app);
  if (app.NgCode == kNgNone) {
    SyncStep(app, kSyncSecond, " The synchronization came off. 5Ah OK !! ");
    FlushInput(app);
  }
}

}  // namespace gx5t
