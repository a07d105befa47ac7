#include "protocol/page_write.h"

#include "image/sfl_format.h"
#include "protocol/acknowledgement.h"
#include "runtime/transport.h"
#include "runtime/app.h"
#include "runtime/text.h"
#include "runtime/timing.h"

namespace gx5t {

void SendPageFrame(App& app, PageRecord& record) {
  if (ByteWaiting(app)) FlushInput(app);
  {
    FrameWindow window(app);
    SendByte(app, kWriteFrameCommand);
    const int high = PageLineNumberByte(record.line, 0);
    SendByte(app, high);
    record.PageSum = static_cast<std::uint16_t>(high);
    const int low = PageLineNumberByte(record.line, 1);
    SendByte(app, low);
    record.PageSum = static_cast<std::uint16_t>(record.PageSum + low);
    for (int i = 0; i < kPageSize; ++i) {
      const int byte = PageLineByte(record.line, i);
      SendByte(app, byte);
      record.PageSum = static_cast<std::uint16_t>(record.PageSum + byte);
      app.FirmwareSum = static_cast<std::uint16_t>(app.FirmwareSum + byte);
    }
    SendByte(app, record.PageSum >> 8);
    SendByte(app, record.PageSum & 0xFF);
  }
  WaitAck(app);
}

void SendProgramCommand(App& app, const PageRecord& record) {
  {
    FrameWindow window(app);
    for (std::uint8_t b : kProgramCommand) SendByte(app, b);
  }
  CompareChecksum(app, record.PageSum);
}

void CompareChecksum(App& app, std::uint16_t pc_sum) {
  WaitAck(app);
  if (app.NgCode != 0) return;
  const double start = app.rt.os.clock.Now();
  int bytes[2] = {0, 0};
  for (int taken = 0; taken < 2;) {
    AwaitInput(app, start + kChecksumTimeout + 1e-6);  // as WaitAck waits
    if (app.rt.os.clock.Now() - start > kChecksumTimeout) {
      app.NgCode = kNgNoAnswer;
      return;
    }
    if (ByteWaiting(app)) {
      TakeByte(app);
      bytes[taken++] = app.ReplyByte;  // every byte counts, whatever its value
    }
  }
  const int target_sum = bytes[0] * 256 + bytes[1];
  if (target_sum == pc_sum) return;
  app.NgCode = kNgChecksum;
  app.rt.console.PrintLine("  PC Checksum = $" + HexDigits(pc_sum, 4));
  app.rt.console.PrintLine(" CPU Checksum = $" + HexDigits(static_cast<std::uint32_t>(target_sum), 4));
}

ImageWrite WriteImageFile(App& app, std::string_view file_name) {
  ImageWrite result;
  app.NgCode = 0;
  app.RetryCount = 0;
  const int failures_before = app.rt.trap.PassedOver();
  const std::uint32_t start_page = LenientHex(app.Config.ConfigValue(kRowIndividualDataStartPage));
  const std::string name(file_name);
  PageRecord record;
  long line_number = 0;
  int sent = 0, skipped = 0;
  while (!app.rt.file2.AtEnd()) {
    record.PageSum = 0;
    ImageLine read = ReadImageLine(app.rt.file2.ReadLine(), app.SflStopMarker);
    ++line_number;
    if (read.kind == ImageLineKind::kStop) break;
    if (read.kind == ImageLineKind::kText) continue;
    if (read.kind == ImageLineKind::kNotAPage) {
      result.refusal = name + " line " + std::to_string(line_number) + " is not a page: " + read.problem + ".";
      app.rt.console.PrintLine(" " + result.refusal);
      app.NgCode = kImageRefused;
      return result;
    }
    record.line = std::move(read.line);
    const std::uint32_t page = PageLineNumber(record.line);
    if (!PageIsWritten(app.WriteMode, page, start_page)) {
      ++skipped;
      continue;
    }

    ++sent;
    SendPageFrame(app, record);
    if (app.NgCode != 0 && app.RetryCount == 0) {
      app.NgCode = 0;
      DelayMs(app.rt, kRetryPause);
      SendPageFrame(app, record);
      app.RetryCount += 1;
      ++result.retries;
    }
    SendProgramCommand(app, record);
    if (app.NgCode != 0 && app.RetryCount == 0) {
      app.NgCode = 0;
      DelayMs(app.rt, kRetryPause);
      SendPageFrame(app, record);
      SendProgramCommand(app, record);
      app.RetryCount += 1;
      ++result.retries;
    }
    app.RetryCount = 0;
    if (app.NgCode != 0) return result;
    ++result.pages;
    if (app.PageWritten) app.PageWritten(page);
    if (page % 128 == 0) app.rt.console.PrintLine(" It completed page $" + record.line.substr(1, 4));
  }
  // A read the error trap passed over has already been reported; the file
  // was not read whole, whatever was sent of it.
  if (app.rt.trap.PassedOver() != failures_before) {
    app.NgCode = kImageRefused;
  } else if (sent == 0) {
    result.refusal = name + (skipped > 0 ? " holds no page below INDIVIDUAL_DATA_START_PAGE." : " holds no page to write.");
    app.rt.console.PrintLine(" " + result.refusal);
    app.NgCode = kImageRefused;
  }
  return result;
}

}  // namespace gx5t
