/*
 * Gathers SFL output in blocks and settles how a conversion's files are closed or abandoned. Add
 * returns a byte offset, which PageLineAt and ReplacePageLine compare with flushed_ to find the
 * line in memory or in the file. The last partial block needs a Flush before Close.
 */
#include "image/conversion_files.h"

#include "runtime/runtime.h"

namespace gx5t {

namespace {
void AbandonQuietly(TextFile& file) {
  try {
    file.Abandon();
  } catch (const Failure&) {
    // The failure that ends the conversion has been or will be reported.
  }
}
}  // namespace

ConversionFile::~ConversionFile() {
  if (file_) AbandonQuietly(*file_);
}

void ConversionFile::Close() {
  if (!file_) return;
  // Emptying file_ first means that after a failed close the destructor does not abandon the file
  // again.
  std::unique_ptr<TextFile> file = std::move(file_);
  try {
    file->Close();
  } catch (const Failure&) {
    AbandonQuietly(*file);
    throw;
  }
}

void CheckEvents(Runtime& rt) { rt.events.Check(); }

std::string DescribeRefusal(std::string_view file, long line_number, std::string_view line, std::string_view reason) {
  constexpr std::size_t kShown = 40;  // the whole message stays within two rows of the screen
  std::string text;
  // Without the cast, bytes from 0x80 up would be negative where char is signed and show as '?'.
  for (char c : line.substr(0, kShown)) text += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
  if (line.size() > kShown) text += "...";
  return std::string(file) + " line " + std::to_string(line_number) + ": " + std::string(reason) + ": \"" + text + "\"";
}

std::uint64_t SflFileOutput::Add(std::string_view line, SflLineKind kind) {
  // With 262144 bytes flushed and 300 pending, the place is 262444, and a later flush leaves it
  // valid.
  const std::uint64_t place = flushed_ + pending_.size();
  pending_.append(line);
  pending_.append("\r\n");
  if (kind == SflLineKind::kPassThrough) rt_.console.PrintLine(line);
  if (pending_.size() >= kBlock) Flush();
  return place;
}

std::string SflFileOutput::PageLineAt(std::uint64_t place) {
  if (place >= flushed_) return pending_.substr(static_cast<std::size_t>(place - flushed_), kPageLineLength);
  return file_->ReadBack(place, kPageLineLength);
}

void SflFileOutput::ReplacePageLine(std::uint64_t place, std::string_view line) {
  if (place >= flushed_) {
    // Removes as many bytes as it inserts, so the places of later lines still hold.
    pending_.replace(static_cast<std::size_t>(place - flushed_), line.size(), line);
  } else {
    file_->Overwrite(place, line);
  }
}

void SflFileOutput::Flush() {
  if (pending_.empty()) return;
  file_->Write(pending_);
  // Must precede clear(), which resets the size being added.
  flushed_ += pending_.size();
  pending_.clear();
}

void ShowWarnings(Runtime& rt, const std::vector<std::string>& warnings) {
  for (const std::string& warning : warnings) rt.console.PrintLine("Warning: " + warning);
  if (!warnings.empty()) rt.console.KeepOnScreen();
}

}  // namespace gx5t
