#include "protocol/write_sequence.h"

#include <cmath>
#include <cstdio>
#include <functional>

#include "protocol/page_write.h"
#include "protocol/sync.h"
#include "serial/com_port.h"
#include "serial/line_control.h"
#include "runtime/app.h"
#include "runtime/error_trap.h"
#include "runtime/text.h"
#include "runtime/timing.h"

namespace gx5t {

std::string FormatWritingTime(double seconds) {
  double rounded = std::round(seconds * 100) / 100;
  if (rounded == 0) rounded = 0;  // no "-0.00"
  char text[64];
  std::snprintf(text, sizeof text, "%6.2f", rounded);
  std::string formatted = text;
  return formatted.size() > 6 ? "%" + formatted : formatted;
}

namespace {

void ReportFailure(App& app) {
  app.CloseFile2();
  CloseComPort(app);
  SetPowerLine(app, 0);
  app.console.PrintLine(" It failed in the writing of flash ROM. NG!! ");
  switch (app.NgCode) {
    case 1: app.console.PrintLine(" The synchronization didn't come off in the rule time."); break;
    case 2: app.console.PrintLine(" The ACK time-out error occurred."); break;
    case 3: app.console.PrintLine(" The NACK error occurred."); break;
    case 4: app.console.PrintLine(" The checksum error occurred."); break;
    default: app.console.PrintLine(" ??? Error !! NG code =" + PlainNumber(app.NgCode)); break;
  }
  for (int bell = 0; bell < 5; ++bell) {
    if (bell > 0) DelayMs(app, 50);
    app.console.Bell();
  }
  PressAnyKey(app);
}

void ReportSuccess(App& app, double start) {
  app.CloseFile2();
  CloseComPort(app);
  app.NgCode = 0;
  SetPowerLine(app, 0);
  app.console.PrintLine(" The writing of flash ROM completed.");
  app.console.PrintLine(" In the Flash writing time, it was to be in " +
                        FormatWritingTime(app.os.clock.Now() - start) + " seconds.");
  if (app.WriteMode == 3) app.console.PrintLine(" Firmware Checksum = $" + HexDigits(app.FirmwareSum, 4));
  app.console.Bell();
  PressAnyKey(app);
}

// Opens an image on channel 2 and returns the name of the file open there:
// the missing-file recovery stores the name the operator typed in
// ConfigFileName and opens that file in place of the one named.
std::string OpenImage(App& app, const std::function<std::string()>& name) {
  const std::string typed_before = app.ConfigFileName;
  std::string opened;
  app.OpenFile2ForRead([&] { return opened = name(); });
  return app.ConfigFileName != typed_before ? app.ConfigFileName : opened;
}

void WriteSequence(App& app) {
  const ConfigTable& config = app.Config;
  const int failures_before = app.trap.PassedOver();
  app.console.PrintLine();
  const double start = app.os.clock.Now();
  app.console.PrintLine(" It start synchronous detection. ");
  Synchronise(app);
  if (app.NgCode != 0) return ReportFailure(app);
  app.console.PrintLine(" It completed synchronous detection.");
  if (app.WriteMode != 2) {
    app.console.PrintLine(" Now.  It is writing Firmware application.");
    app.console.PrintLine(" File = " + app.StartDir + "\\" + config.ConfigValue(kRowPath) +
                          config.ConfigValue(kRowAppPrg));
    const std::string name =
        OpenImage(app, [&] { return config.ConfigValue(kRowPath) + config.ConfigValue(kRowAppPrg); });
    WriteImageFile(app, name);
    app.CloseFile2();
    if (app.NgCode != 0) return ReportFailure(app);
  }
  if (app.WriteMode != 3) {
    app.console.PrintLine(" Now. It is writing an individual dater file.");
    const std::string name =
        OpenImage(app, [&] { return config.ConfigValue(kRowPath) + config.ConfigValue(kRowIndividualDataFile); });
    WriteImageFile(app, name);
    if (app.NgCode != 0) return ReportFailure(app);
  }
  // A failure passed over outside the page writer (at an open or a close)
  // leaves the images not read whole just the same.
  if (app.trap.PassedOver() != failures_before) {
    app.NgCode = kImageRefused;
    return ReportFailure(app);
  }
  ReportSuccess(app, start);
}

}  // namespace

void RunWriteSequence(App& app) {
  try {
    WriteSequence(app);
  } catch (const ReturnToMenu&) {
    app.CloseChannels();  // closing drops DTR and RTS: the target is off
    throw;
  }
}

}  // namespace gx5t
