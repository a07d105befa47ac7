/*
 * Shows the boards' state to an operator or to a reading program. Event and Text act only for
 * kJson and Draw only for kBar, so the gang calls them without asking which kind was chosen;
 * Summary writes a JSON event for kJson and a table otherwise. Progress lines go to err_ and the
 * rest to out_. Draw keeps the time and the line count of its last call and moves the cursor up by
 * that count, so other text on the same terminal between two draws would shift the block.
 */
#include "cli/gang_progress.h"

#include <signal.h>

#include <algorithm>
#include <cstring>

#include "cli/json.h"
#include "cli/write_board.h"

namespace gx5t {

namespace {

// Written by length, because a string_view need not end in a zero byte.
void PutLine(std::FILE* stream, std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fputc('\n', stream);
}

// Only pads: a longer text stays whole and pushes the later columns to the right.
std::string Padded(std::string text, std::size_t width) {
  if (text.size() < width) text.resize(width, ' ');
  return text;
}

// At least 6, the length of the heading "device", and at most 40. GangProgressLine relies on the
// lower bound when it takes 3 off for the dots.
std::size_t DeviceWidth(const std::vector<GangBoard>& boards) {
  std::size_t width = 6;
  for (const GangBoard& b : boards) width = std::max(width, b.device.size());
  return std::min<std::size_t>(width, 40);
}

std::string Fixed(double value, int decimals) {
  char text[40];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

}  // namespace

std::string GangResultText(int status) {
  switch (status) {
    case 0: return "completed";
    case 1: return "no synchronisation";
    case 2: return "ACK time-out";
    case 3: return "NAK";
    case 4: return "checksum error";
    case exit_status::kImage: return "image unreadable";
    case exit_status::kDevice: return "device failure";
    case exit_status::kConfiguration: return "configuration unreadable";
    case exit_status::kWrittenNotRecorded: return "written, not recorded";
    case exit_status::kUsage: return "usage error";
    case exit_status::kInternal: return "internal fault";
    case 128 + SIGINT: return "ended by SIGINT";
    case 128 + SIGTERM: return "ended by SIGTERM";
    default: break;
  }
  // A status of 128 + n stands for death by signal n, so 137 gives "killed by SIGKILL".
  // sigabbrev_np returns null for a signal without a name, such as a real-time one, which is then
  // shown by its number.
  if (status > 128 && status < 128 + 65) {
    const char* name = sigabbrev_np(status - 128);
    return name ? std::string("killed by SIG") + name : "killed by signal " + std::to_string(status - 128);
  }
  return "exit status " + std::to_string(status);
}

// The latest state is asked for first, as the marks of earlier ones stay set.
std::string GangStateText(const GangBoard& b) {
  if (b.ended) return GangResultText(b.status);
  if (b.done > 0) return "writing";
  if (b.started) return "synchronising";
  return "starting";
}

// A device name that is too long keeps its end: at width 40 that is three dots and the last 37
// characters.
std::string GangProgressLine(const GangBoard& b, std::size_t width) {
  std::string device = b.device.size() > width ? "..." + b.device.substr(b.device.size() - (width - 3)) : b.device;
  const std::string total = b.total >= 0 ? std::to_string(b.total) : "?";
  std::string pages = std::to_string(b.done) + "/" + total;
  // The percentage stays blank for a total that is 0 or unknown, which also avoids a division by
  // zero. It rounds down, so 199 of 200 shows 99%.
  std::string percent = b.total > 0 ? std::to_string(std::min(100, b.done * 100 / b.total)) + "%" : "";
  std::string line = Padded(device, width) + "  " + Padded(pages, 11) + " pages " + Padded(percent, 5) + GangStateText(b);
  // A line that wrapped on an 80-column terminal would take two rows, and Draw would then move up
  // too few.
  if (line.size() > 79) line.resize(79);
  return line;
}

// The event is a copy of its own, so the device can be added to it. The flush brings it to a
// reader at once even when out_ is a pipe.
void GangReporter::Event(const GangBoard& board, JsonLine event) {
  if (kind_ != ProgressKind::kJson) return;
  event.Set("device", JsonString(board.device));
  PutLine(out_, event.str());
  std::fflush(out_);
}

// Plain text is wrapped in an event of its own, so that the output stays one JSON object a line.
void GangReporter::Text(const GangBoard& board, std::string_view line) {
  if (kind_ != ProgressKind::kJson) return;
  PutLine(out_, JsonObject().Text("event", "line").Text("device", board.device).Text("text", line).Raw("failure", "true").str());
  std::fflush(out_);
}

void GangReporter::Draw(const std::vector<GangBoard>& boards, double now, bool last) {
  if (kind_ != ProgressKind::kBar) return;
  // `last` forces a draw, and a negative last_draw_ lets one through as well.
  if (!last && last_draw_ >= 0 && now - last_draw_ < kDrawInterval) return;
  last_draw_ = now;
  std::string text;
  // Back to the first line drawn, then every line again, each cleared to
  // its end.
  if (lines_drawn_ > 0) text += "\x1b[" + std::to_string(lines_drawn_) + "A";
  const std::size_t width = DeviceWidth(boards);
  for (const GangBoard& b : boards) text += "\r" + GangProgressLine(b, width) + "\x1b[K\n";
  // Every line ended in a newline, so the cursor now stands this many rows below the first one.
  lines_drawn_ = static_cast<int>(boards.size());
  std::fputs(text.c_str(), err_);
  std::fflush(err_);
}

void GangReporter::Summary(const std::vector<GangBoard>& boards, int status) {
  std::vector<const GangBoard*> rework;
  for (const GangBoard& b : boards)
    if (b.status != 0) rework.push_back(&b);
  if (kind_ == ProgressKind::kJson) {
    // Only the opening bracket is set here: a size above 1 shows that an element came before and
    // needs a comma, and the closing brackets are added on output.
    std::string rows = "[", devices = "[";
    for (const GangBoard& b : boards) {
      if (rows.size() > 1) rows += ",";
      JsonObject o;
      o.Text("device", b.device).Integer("status", b.status).Text("result", GangResultText(b.status));
      // null tells a reader that the write never reported, where a 0 would look like a reported
      // value.
      if (b.has_result) o.Integer("ng_code", b.ng_code).Number("seconds", b.seconds); else o.Null("ng_code").Null("seconds");
      if (b.firmware_checksum.empty()) o.Null("firmware_checksum"); else o.Text("firmware_checksum", b.firmware_checksum);
      o.Text("message", b.message);
      rows += o.str();
    }
    for (const GangBoard* b : rework) devices += (devices.size() > 1 ? "," : "") + JsonString(b->device);
    PutLine(out_, JsonObject().Text("event", "summary").Integer("status", status).Raw("boards", rows + "]")
                      .Raw("rework", devices + "]").str());
    std::fflush(out_);
    return;
  }
  const std::size_t width = DeviceWidth(boards);
  PutLine(out_, "gx5t gang: " + std::to_string(boards.size()) + " boards, " +
                    std::to_string(boards.size() - rework.size()) + " completed, " + std::to_string(rework.size()) +
                    " to rework (exit status " + std::to_string(status) + ")");
  PutLine(out_, " #  " + Padded("device", width) + "  " + Padded("result", 24) + "NgCode  seconds  checksum");
  for (const GangBoard& b : boards) {
    std::string number = std::to_string(b.number);
    // Blanks in front align the number to the right. The size is compared first because the
    // subtraction is unsigned and would wrap round for a longer text.
    number.insert(0, number.size() < 2 ? 2 - number.size() : 0, ' ');
    std::string ng = b.has_result ? std::to_string(b.ng_code) : "-";
    ng.insert(0, ng.size() < 6 ? 6 - ng.size() : 0, ' ');
    std::string seconds = b.has_result ? Fixed(b.seconds, 2) : "-";
    seconds.insert(0, seconds.size() < 7 ? 7 - seconds.size() : 0, ' ');
    PutLine(out_, number + "  " + Padded(b.device, width) + "  " + Padded(GangResultText(b.status), 24) + ng + "  " +
                      seconds + "  " + (b.firmware_checksum.empty() ? "-" : b.firmware_checksum));
  }
  for (const GangBoard* b : rework)
    PutLine(out_, "Rework board " + std::to_string(b->number) + " on " + b->device + ": " + b->message +
                      " (exit status " + std::to_string(b->status) + ")");
  std::fflush(out_);
}

}  // namespace gx5t
