#pragma once
// Writing one SFL image into the target's flash, page by page: for each
// page record a 133-byte frame (57h, page high, page low, 128 data bytes,
// sum high, sum low) answered by ACK, then the program command AAh 55h A0h
// answered by ACK and the target's own 16-bit checksum of the page. A page
// that fails gets one more attempt; a second failure ends the file.
#include <cstdint>
#include <string>
#include <string_view>

#include "image/sfl_format.h"

namespace gx5t {

class Runtime;
struct WriteSettings;
struct WriteState;

constexpr std::uint8_t kWriteFrameCommand = 0x57;
constexpr std::uint8_t kProgramCommand[3] = {0xAA, 0x55, 0xA0};
constexpr double kChecksumTimeout = 1.0;  // seconds for both checksum bytes, from the ACK
constexpr double kRetryPause = 20;        // milliseconds before the extra attempt

// NgCode of an image file that cannot be written as it stands: a line that
// begins with "+" but is not a whole page line, no page to write at all,
// or a read of it that the error trap passed over (the file was not read
// whole). The write ends as a failure; the board was not fully programmed.
constexpr int kImageRefused = 5;

// The record being sent: its page as read from its line, and the sum of
// the frame last sent.
struct PageRecord {
  SflPage page;
  std::uint16_t PageSum = 0;
};

// What writing one image did, beside NgCode.
struct ImageWrite {
  int pages = 0;        // acknowledged with a matching checksum
  int retries = 0;      // pages that took the extra attempt
  std::string refusal;  // the line that refused the file, "" when none did
};

// Reads the open image file (channel 2) to its end or to SflStopMarker and
// writes every eligible page. NgCode 0, or the code of the page that failed,
// or kImageRefused (with a line naming `file_name` and, for a line that is
// not a page, its line number) before anything of a bad line is sent, and
// when the file gave no page to write.
ImageWrite WriteImageFile(Runtime& rt, WriteState& write, const WriteSettings& settings, std::string_view file_name);
// Flushes stale input when some waits, sends the frame, awaits its answer.
void SendPageFrame(Runtime& rt, WriteState& write, PageRecord& record);
// Sends AAh 55h A0h, then compares the target's checksum with PageSum.
void SendProgramCommand(Runtime& rt, WriteState& write, const PageRecord& record);
// ACK, then two checksum bytes within 1 s of it: NgCode 2 when they do not
// come, 4 (and the two checksum lines) when they differ from `pc_sum`.
void CompareChecksum(Runtime& rt, WriteState& write, std::uint16_t pc_sum);

}  // namespace gx5t
