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

WriteFailureClass ClassOfFailure(const Failure& failure) {
  return failure.of_device || failure.code == kDeviceUnavailable ? WriteFailureClass::kDevice : WriteFailureClass::kImage;
}

namespace {

std::string NgCodeLine(int ng_code) {
  switch (ng_code) {
    case 1: return "The synchronization didn't come off in the rule time.";
    case 2: return "The ACK time-out error occurred.";
    case 3: return "The NACK error occurred.";
    case 4: return "The checksum error occurred.";
    default: return "??? Error !! NG code =" + PlainNumber(ng_code);
  }
}

void ReportFailure(App& app, WriteResult& result) {
  app.rt.file2.Close();
  CloseComPort(app);
  SetPowerLine(app, 0);
  result.ng_code = app.NgCode;
  result.failure_class = app.NgCode >= 1 && app.NgCode <= 4 ? WriteFailureClass::kBoard : WriteFailureClass::kImage;
  if (result.failure) result.failure_class = ClassOfFailure(*result.failure);
  const std::string line = NgCodeLine(app.NgCode);
  if (result.message.empty()) result.message = result.failure ? result.failure->what() : line;
  app.rt.console.PrintLine(" It failed in the writing of flash ROM. NG!! ");
  app.rt.console.PrintLine(" " + line);
  for (int bell = 0; bell < 5; ++bell) {
    if (bell > 0) DelayMs(app.rt, 50);
    app.rt.console.Bell();
  }
  PressAnyKey(app.rt);
}

void ReportSuccess(App& app, WriteResult& result) {
  app.rt.file2.Close();
  CloseComPort(app);
  app.NgCode = 0;
  SetPowerLine(app, 0);
  result.ng_code = 0;
  result.completed = true;
  result.message = "The writing of flash ROM completed.";
  app.rt.console.PrintLine(" " + result.message);
  app.rt.console.PrintLine(" In the Flash writing time, it was to be in " + FormatWritingTime(result.seconds) +
                        " seconds.");
  if (app.WriteMode == kWriteFirmware) app.rt.console.PrintLine(" Firmware Checksum = $" + HexDigits(result.firmware_sum, 4));
  app.rt.console.Bell();
  PressAnyKey(app.rt);
}

// Opens an image on channel 2 and returns the name of the file open there:
// the missing-file recovery stores the name the operator typed in
// ConfigFileName and opens that file in place of the one named.
std::string OpenImage(App& app, const std::function<std::string()>& name) {
  const std::string typed_before = app.ConfigFileName;
  std::string opened;
  app.rt.file2.OpenForRead([&] { return opened = name(); });
  return app.ConfigFileName != typed_before ? app.ConfigFileName : opened;
}

void WriteSequence(App& app, WriteResult& result) {
  const ConfigTable& config = app.Config;
  const int failures_before = app.rt.trap.PassedOver();
  app.rt.console.PrintLine();
  const double start = app.rt.os.clock.Now();
  auto finish = [&] {
    result.seconds = app.rt.os.clock.Now() - start;
    result.firmware_sum = app.FirmwareSum;
    // A failure passed over (at an open, a read or a close) leaves the
    // images not read whole: it is the reason, not what followed from it.
    if (app.rt.trap.PassedOver() != failures_before && (app.NgCode == 0 || app.NgCode == kImageRefused))
      result.failure = app.rt.trap.PassedOverSince(failures_before);
  };
  auto write_image = [&](const std::string& name) {
    const ImageWrite written = WriteImageFile(app, name);
    result.pages_written += written.pages;
    result.retries += written.retries;
    result.message = written.refusal;
  };
  app.rt.console.PrintLine(" It start synchronous detection. ");
  Synchronise(app);
  if (app.NgCode != 0) return finish(), ReportFailure(app, result);
  app.rt.console.PrintLine(" It completed synchronous detection.");
  if (app.WriteMode != 2) {
    app.rt.console.PrintLine(" Now.  It is writing Firmware application.");
    app.rt.console.PrintLine(" File = " + app.StartDir + "\\" + config.ConfigValue(kRowPath) +
                          config.ConfigValue(kRowAppPrg));
    const std::string name =
        OpenImage(app, [&] { return config.ConfigValue(kRowPath) + config.ConfigValue(kRowAppPrg); });
    write_image(name);
    app.rt.file2.Close();
    if (app.NgCode != 0) return finish(), ReportFailure(app, result);
  }
  if (app.WriteMode != 3) {
    app.rt.console.PrintLine(" Now. It is writing an individual dater file.");
    const std::string name =
        OpenImage(app, [&] { return config.ConfigValue(kRowPath) + config.ConfigValue(kRowIndividualDataFile); });
    write_image(name);
    if (app.NgCode != 0) return finish(), ReportFailure(app, result);
  }
  finish();
  if (result.failure) {
    app.NgCode = kImageRefused;
    return ReportFailure(app, result);
  }
  ReportSuccess(app, result);
}

}  // namespace

WriteResult RunWriteSequence(App& app) {
  WriteResult result;
  try {
    WriteSequence(app, result);
  } catch (const ReturnToMenu&) {
    app.rt.CloseChannels();  // closing drops DTR and RTS: the target is off
    result.abandoned = true;
    result.completed = false;
    result.ng_code = app.NgCode;
    result.failure = app.rt.trap.LastFailure();
    result.failure_class = result.failure ? ClassOfFailure(*result.failure) : WriteFailureClass::kImage;
    result.firmware_sum = app.FirmwareSum;
  }
  return result;
}

}  // namespace gx5t
