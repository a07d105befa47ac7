/*
 * Turns the course of a write into output in one of four styles. The plan, the finished pages and
 * the work-area lines come in as calls, and a page is either reported at once or held until the
 * interval has passed. A newer page replaces the held one, since each carries the running count.
 * The bar is redrawn on the error stream, so it has to be cleared or ended with a newline before
 * other text follows it.
 */
#include "cli/progress.h"

#include <cmath>

#include "cli/json.h"
#include "runtime/text.h"

namespace gx5t {

namespace {
// Writes by length because a string_view need not end in a null byte, and flushes so that a reader
// on a pipe gets each line as it is made.
void PutLine(std::FILE* stream, std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
}
}  // namespace

double DefaultPageInterval(ProgressKind kind) { return kind == ProgressKind::kBar ? 0.1 : 0; }

WriteReporter::WriteReporter(ProgressKind kind, bool quiet, std::FILE* out, std::FILE* err, WriteFacts facts,
                             double page_interval)
    : kind_(kind), quiet_(quiet), out_(out), err_(err), facts_(std::move(facts)), page_interval_(page_interval) {}

void WriteReporter::DisplayLine(std::string_view line, bool failure) {
  // Quiet drops ordinary lines before the bar is touched; a failure line always gets through.
  if (!failure && quiet_) return;
  // The bar is cleared for the line and drawn again at the next page.
  if (kind_ != ProgressKind::kBar) GiveHeldPage();
  ClearBar();
  if (failure) {
    PutLine(err_, line);
    return;
  }
  if (kind_ == ProgressKind::kJson)
    PutLine(out_, JsonObject().Text("event", "line").Text("text", line).str());
  else
    PutLine(out_, line);
}

void WriteReporter::Started(const WritePlan& plan) {
  if (kind_ != ProgressKind::kJson) return;
  std::string images = "[";
  for (const WriteImage& image : plan.images) {
    // The string already holds the opening bracket, so a length above 1 means an image precedes
    // this one and a comma is due.
    if (images.size() > 1) images += ",";
    JsonObject o;
    o.Text("file", image.name);
    // A negative page count stands for unknown and becomes null.
    if (image.pages >= 0) o.Integer("pages", image.pages); else o.Null("pages");
    images += o.str();
  }
  images += "]";
  PutLine(out_, JsonObject()
                    .Text("event", "start")
                    .Text("port", "COM" + std::to_string(plan.port))
                    .Text("device", facts_.device)
                    .Raw("stable_device", facts_.stable_device.empty() ? "null" : JsonString(facts_.stable_device))
                    .Raw("images", images)
                    .Integer("pages", plan.total)
                    .str());
}

void WriteReporter::PageDone(std::uint32_t page, int done, int total, double seconds) {
  if (kind_ == ProgressKind::kNone) return;
  const Page p{page, done, total, seconds};
  // With an interval of 0.1, pages at 0.00, 0.04, 0.08 and 0.11 s give a report at 0.00, two held
  // pages, the second replacing the first, and a report at 0.11.
  if (done >= total || last_given_ < 0 || seconds - last_given_ >= page_interval_)
    GivePage(p);
  else
    held_ = p;
}

void WriteReporter::GiveHeldPage() {
  if (held_) GivePage(*held_);
}

void WriteReporter::GivePage(const Page& p) {
  held_.reset();
  last_given_ = p.seconds;
  switch (kind_) {
    case ProgressKind::kBar:
      DrawBar(p.done, p.total, p.seconds);
      break;
    case ProgressKind::kLines:
      PutLine(out_, "page " + HexDigits(p.number, 4) + " " + std::to_string(p.done) + "/" + std::to_string(p.total));
      break;
    case ProgressKind::kJson:
      PutLine(out_, JsonObject()
                        .Text("event", "page")
                        .Integer("number", p.number)
                        .Integer("done", p.done)
                        .Integer("total", p.total)
                        .Number("seconds", p.seconds)
                        .str());
      break;
    case ProgressKind::kNone:
      break;
  }
}

// For 32 of 128 pages after 2 s, part is 0.25, 7 of the 30 cells are filled (7.5 cut down), the
// rate is 32 * 128 / 2 = 2048 B/s and 2 * 96 / 32 = 6 s are left. The guards keep a zero total,
// time or count from dividing.
void WriteReporter::DrawBar(int done, int total, double seconds) {
  constexpr int kWidth = 30;
  const double part = total > 0 ? std::min(1.0, static_cast<double>(done) / total) : 0;
  const int filled = static_cast<int>(part * kWidth);
  const double rate = seconds > 0 ? done * 128.0 / seconds : 0;
  const double left = done > 0 ? seconds * (total - done) / done : 0;
  char text[160];
  std::snprintf(text, sizeof text, "\r[%s%s] %d/%d pages %3.0f%% %7.0f B/s %4.0f s left ",
                std::string(static_cast<std::size_t>(filled), '#').c_str(),
                std::string(static_cast<std::size_t>(kWidth - filled), '.').c_str(), done, total, part * 100, rate,
                std::max(0.0, left));
  bar_ = text;
  std::fputs(text, err_);
  std::fflush(err_);
  bar_shown_ = true;
}

void WriteReporter::ClearBar() {
  if (!bar_shown_) return;
  // Blanks as many columns as the last bar took, then returns to column 0 so the next text starts
  // there.
  std::fprintf(err_, "\r%*s\r", static_cast<int>(bar_.size()), "");
  bar_shown_ = false;
  held_.reset();
  last_given_ = -1;  // drawn again at the next page
}

void WriteReporter::Finished(const WriteOutcome& outcome, int status) {
  GiveHeldPage();
  // The newline leaves the final bar standing; dropping the flag keeps it from being cleared
  // later.
  if (bar_shown_) {
    std::fputc('\n', err_);
    bar_shown_ = false;
  }
  if (kind_ == ProgressKind::kJson) {
    JsonObject o;
    o.Text("event", "result").Integer("status", status).Integer("ng_code", outcome.ng_code);
    o.Integer("pages", outcome.pages_done).Number("seconds", outcome.seconds);
    // The checksum is given only for a completed write in mode 3, otherwise the key stays with
    // null.
    if (outcome.completed && outcome.mode == 3)
      o.Text("firmware_checksum", HexDigits(outcome.firmware_sum, 4));
    else
      o.Null("firmware_checksum");
    o.Text("message", outcome.message);
    PutLine(out_, o.str());
  }
  if (status != 0) PutLine(err_, "gx5t write: " + outcome.message + " (exit status " + std::to_string(status) + ")");
}

}  // namespace gx5t
