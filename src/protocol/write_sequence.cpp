#include "protocol/write_sequence.h"

#include <cmath>
#include <cstdio>
#include <functional>

#include "protocol/page_write.h"
#include "protocol/sync.h"
#include "serial/com_port.h"
#include "serial/line_control.h"
#include "config/config_table.h"
#include "protocol/write_state.h"
#include "runtime/runtime.h"
#include "runtime/data_path.h"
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

void FailureBells(Runtime& rt) {
  for (int bell = 0; bell < 5; ++bell) {
    if (bell > 0) DelayMs(rt, 50);
    rt.console.Bell();
  }
}

void ReportFailure(Runtime& rt, WriteState& write, const WriteSettings& settings, WriteResult& result) {
  rt.file2.Close();
  CloseComPort(rt);
  SetPowerLine(rt, settings.link, 0);
  result.ng_code = write.NgCode;
  result.failure_class = write.NgCode >= 1 && write.NgCode <= 4 ? WriteFailureClass::kBoard : WriteFailureClass::kImage;
  if (result.failure) result.failure_class = ClassOfFailure(*result.failure);
  const std::string line = NgCodeLine(write.NgCode);
  if (result.message.empty()) result.message = result.failure ? result.failure->what() : line;
  rt.console.PrintLine(" It failed in the writing of flash ROM. NG!! ");
  rt.console.PrintLine(" " + line);
  FailureBells(rt);
  PressAnyKey(rt);
}

// Settings no write may run on: said before the board is touched (no
// line changes, no port opened), with the bells of a failed write.
void ReportRefusal(Runtime& rt, WriteState& write, const WriteSettings& settings, WriteResult& result) {
  write.NgCode = kSettingsRefused;
  result.ng_code = kSettingsRefused;
  result.message = settings.refusal;
  rt.console.PrintLine(" " + settings.refusal + ".");
  rt.console.PrintLine(" It failed in the writing of flash ROM. NG!! ");
  FailureBells(rt);
  PressAnyKey(rt);
}

void ReportSuccess(Runtime& rt, WriteState& write, const WriteSettings& settings, WriteResult& result) {
  rt.file2.Close();
  CloseComPort(rt);
  write.NgCode = 0;
  SetPowerLine(rt, settings.link, 0);
  result.ng_code = 0;
  result.completed = true;
  result.message = "The writing of flash ROM completed.";
  rt.console.PrintLine(" " + result.message);
  rt.console.PrintLine(" In the Flash writing time, it was to be in " + FormatWritingTime(result.seconds) +
                        " seconds.");
  if (write.WriteMode == kWriteFirmware) rt.console.PrintLine(" Firmware Checksum = $" + HexDigits(result.firmware_sum, 4));
  rt.console.Bell();
  PressAnyKey(rt);
}

// Opens an image on channel 2 and returns the name of the file open there
// (the missing-file recovery may have opened the one the operator named).
std::string OpenImage(Runtime& rt, const std::function<std::string()>& name) {
  rt.file2.OpenForRead(name);
  return rt.file2.Name();
}

void WriteSequence(Runtime& rt, WriteState& write, const WriteSettings& settings, WriteResult& result) {
  const ConfigTable& config = settings.config;
  const int failures_before = rt.trap.PassedOver();
  rt.console.PrintLine();
  if (!settings.refusal.empty()) return ReportRefusal(rt, write, settings, result);
  const double start = rt.os.clock.Now();
  auto finish = [&] {
    result.seconds = rt.os.clock.Now() - start;
    result.firmware_sum = write.FirmwareSum;
    // A failure passed over (at an open, a read or a close) leaves the
    // images not read whole: it is the reason, not what followed from it.
    if (rt.trap.PassedOver() != failures_before && (write.NgCode == 0 || write.NgCode == kImageRefused))
      result.failure = rt.trap.PassedOverSince(failures_before);
  };
  auto write_image = [&](const std::string& name) {
    // Named at its open (a held file is read whole there), and again once
    // the writer is done with it: a run abandoned in the middle keeps the first.
    result.images.push_back({name, rt.file2.ReadSha256()});
    const ImageWrite written = WriteImageFile(rt, write, settings, name);
    result.images.back().sha256 = rt.file2.ReadSha256();
    result.pages_written += written.pages;
    result.retries += written.retries;
    result.message = written.refusal;
  };
  // Read at each open: a path dialogue after a failed open changes it.
  auto image_name = [&](int row) {
    return DataDirectory(config.ConfigValue(kRowPath), settings.start_dir) + config.ConfigValue(row);
  };
  rt.console.PrintLine(" It start synchronous detection. ");
  Synchronise(rt, write, settings);
  if (write.NgCode != 0) return finish(), ReportFailure(rt, write, settings, result);
  rt.console.PrintLine(" It completed synchronous detection.");
  if (write.WriteMode != 2) {
    rt.console.PrintLine(" Now.  It is writing Firmware application.");
    rt.console.PrintLine(" File = " + settings.start_dir + "\\" + config.ConfigValue(kRowPath) +
                          config.ConfigValue(kRowAppPrg));
    const std::string name = OpenImage(rt, [&] { return image_name(kRowAppPrg); });
    write_image(name);
    rt.file2.Close();
    if (write.NgCode != 0) return finish(), ReportFailure(rt, write, settings, result);
  }
  if (write.WriteMode != 3) {
    rt.console.PrintLine(" Now. It is writing an individual dater file.");
    const std::string name = OpenImage(rt, [&] { return image_name(kRowIndividualDataFile); });
    write_image(name);
    if (write.NgCode != 0) return finish(), ReportFailure(rt, write, settings, result);
  }
  finish();
  if (result.failure) {
    write.NgCode = kImageRefused;
    return ReportFailure(rt, write, settings, result);
  }
  ReportSuccess(rt, write, settings, result);
}

}  // namespace

WriteResult RunWriteSequence(Runtime& rt, WriteState& write, const WriteSettings& settings) {
  WriteResult result;
  try {
    WriteSequence(rt, write, settings, result);
  } catch (const ReturnToMenu&) {
    rt.CloseChannels();  // closing drops DTR and RTS: the target is off
    result.abandoned = true;
    result.completed = false;
    result.ng_code = write.NgCode;
    result.failure = rt.trap.LastFailure();
    result.failure_class = result.failure ? ClassOfFailure(*result.failure) : WriteFailureClass::kImage;
    result.firmware_sum = write.FirmwareSum;
  }
  return result;
}

}  // namespace gx5t
