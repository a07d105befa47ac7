/*
 * Sends the pages of an open image to the target and judges each by the replies. WriteImageFile
 * picks the pages and passes them to SendPageFrame, which leaves the sum it sent in PageSum;
 * SendProgramCommand hands that sum to CompareChecksum to be matched with the target's own.
 * Failures come back through NgCode, which the reply checks set but do not clear, so
 * WriteImageFile zeroes it at the start and before a retry.
 */
#include "protocol/page_write.h"

#include "image/sfl_format.h"
#include "protocol/acknowledgement.h"
#include "runtime/transport.h"
#include "config/config_table.h"
#include "protocol/write_state.h"
#include "runtime/runtime.h"
#include "runtime/text.h"
#include "runtime/timing.h"

namespace gx5t {

void SendPageFrame(Runtime& rt, WriteState& write, PageRecord& record) {
  // An ACK or NAK left over from earlier would otherwise be taken by WaitAck as the answer to this
  // frame.
  if (ByteWaiting(rt)) FlushInput(rt);
  {
    // The block ends the window before the wait for the answer, as its destructor sets the
    // write-ahead back to 0.
    FrameWindow window(rt);
    SendByte(rt, kWriteFrameCommand);
    const int high = record.page.page >> 8;
    SendByte(rt, high);
    // The sum covers the page number and data but not the command byte. Page 0123h filled with FFh
    // gives 1 + 35 + 128 * 255 = 32676, sent as 7Fh A4h.
    record.PageSum = static_cast<std::uint16_t>(high);
    const int low = record.page.page & 0xFF;
    SendByte(rt, low);
    record.PageSum = static_cast<std::uint16_t>(record.PageSum + low);
    for (const std::uint8_t byte : record.page.bytes) {
      SendByte(rt, byte);
      record.PageSum = static_cast<std::uint16_t>(record.PageSum + byte);
    }
    SendByte(rt, record.PageSum >> 8);
    SendByte(rt, record.PageSum & 0xFF);
  }
  WaitAck(rt, write);
}

void SendProgramCommand(Runtime& rt, WriteState& write, const PageRecord& record) {
  {
    FrameWindow window(rt);
    for (std::uint8_t b : kProgramCommand) SendByte(rt, b);
  }
  CompareChecksum(rt, write, record.PageSum);
}

void CompareChecksum(Runtime& rt, WriteState& write, std::uint16_t pc_sum) {
  WaitAck(rt, write);
  if (write.NgCode != 0) return;
  const double start = rt.os.clock.Now();
  int bytes[2] = {0, 0};
  for (int taken = 0; taken < 2;) {
    AwaitInput(rt, start + kChecksumTimeout + 1e-6);  // as WaitAck waits
    if (rt.os.clock.Now() - start > kChecksumTimeout) {
      write.NgCode = kNgNoAnswer;
      return;
    }
    if (ByteWaiting(rt)) {
      TakeByte(rt, write.ReplyByte);
      bytes[taken++] = write.ReplyByte;  // every byte counts, whatever its value
    }
  }
  // High byte first: 12h then 34h make 1234h.
  const int target_sum = bytes[0] * 256 + bytes[1];
  if (target_sum == pc_sum) return;
  write.NgCode = kNgChecksum;
  rt.console.PrintLine("  PC Checksum = $" + HexDigits(pc_sum, 4));
  rt.console.PrintLine(" CPU Checksum = $" + HexDigits(static_cast<std::uint32_t>(target_sum), 4));
}

ImageWrite WriteImageFile(Runtime& rt, WriteState& write, const WriteSettings& settings, std::string_view file_name) {
  ImageWrite result;
  write.NgCode = 0;
  write.RetryCount = 0;
  // The trap's count also holds failures of earlier operations, so only a change from this value
  // concerns the present file.
  const int failures_before = rt.trap.PassedOver();
  const std::uint32_t start_page = LenientHex(settings.config.ConfigValue(kRowIndividualDataStartPage));
  const std::uint32_t last_page = LastPageFor(settings.config.ConfigValue(kRowFlashWritingLastAddress));
  const std::string name(file_name);
  PageRecord record;
  long line_number = 0;
  int sent = 0, skipped = 0, beyond = 0;
  while (!rt.file2.AtEnd()) {
    record.PageSum = 0;
    ImageLine read = ReadImageLine(rt.file2.ReadLine(), settings.stop_marker);
    // Text lines are counted as well, so the number in a refusal matches the line's place in the
    // file.
    ++line_number;
    if (read.kind == ImageLineKind::kStop) break;
    if (read.kind == ImageLineKind::kText) continue;
    if (read.kind == ImageLineKind::kNotAPage) {
      result.refusal = name + " line " + std::to_string(line_number) + " is not a page: " + read.problem + ".";
      rt.console.PrintLine(" " + result.refusal);
      write.NgCode = kImageRefused;
      return result;
    }
    record.page = read.page;
    const std::uint32_t page = record.page.page;
    if (!PageIsWritten(write.WriteMode, page, start_page, last_page)) {
      // The two counts only choose the wording of the refusal when no page was sent.
      ++(page > last_page ? beyond : skipped);
      continue;
    }

    ++sent;
    // The firmware checksum names the image, not the line: a page counts
    // once however many frames it takes.
    write.FirmwareSum = static_cast<std::uint16_t>(write.FirmwareSum + PageDataSum(record.page.bytes));
    SendPageFrame(rt, write, record);
    if (write.NgCode != 0 && write.RetryCount == 0) {
      write.NgCode = 0;
      DelayMs(rt, kRetryPause);
      SendPageFrame(rt, write, record);
      write.RetryCount += 1;
      ++result.retries;
    }
    SendProgramCommand(rt, write, record);
    // Both stages share one extra attempt: a page that spent it on the frame has RetryCount 1
    // here, and a checksum failure is then final.
    if (write.NgCode != 0 && write.RetryCount == 0) {
      write.NgCode = 0;
      DelayMs(rt, kRetryPause);
      // The retry repeats the whole frame, since the program command carries no data of its own.
      SendPageFrame(rt, write, record);
      SendProgramCommand(rt, write, record);
      write.RetryCount += 1;
      ++result.retries;
    }
    write.RetryCount = 0;
    // Pages already acknowledged stay counted in the result.
    if (write.NgCode != 0) return result;
    ++result.pages;
    if (write.PageWritten) write.PageWritten(page);
    // Reports at page numbers divisible by 128, which is every 16384 bytes of flash.
    if (page % 128 == 0) rt.console.PrintLine(" It completed page $" + HexDigits(page, 4));
  }
  // A read the error trap passed over has already been reported; the file
  // was not read whole, whatever was sent of it.
  if (rt.trap.PassedOver() != failures_before) {
    write.NgCode = kImageRefused;
  } else if (sent == 0) {
    result.refusal = name + (skipped > 0  ? " holds no page below INDIVIDUAL_DATA_START_PAGE."
                             : beyond > 0 ? " holds no page up to FLASH WRITING LAST ADDRESS."
                                          : " holds no page to write.");
    rt.console.PrintLine(" " + result.refusal);
    write.NgCode = kImageRefused;
  }
  return result;
}

}  // namespace gx5t
