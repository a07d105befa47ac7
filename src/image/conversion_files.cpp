#include "image/conversion_files.h"

#include "runtime/app.h"

namespace gx5t {

namespace {
// "C:\DATA\" names the same directory as "C:\DATA"; a root keeps its "\".
std::string WithoutTrailingSeparator(std::string dir) {
  const bool root = dir.size() == 1 || (dir.size() == 3 && dir[1] == ':');
  if (!root && !dir.empty() && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
  return dir;
}

void AbandonQuietly(TextFile& file) {
  try {
    file.Abandon();
  } catch (const Failure&) {
    // The failure that ends the conversion has been or will be reported.
  }
}
}  // namespace

bool EnterDataDirectory(App& app) {
  bool entered = false;
  app.rt.trap.Run([&] {
    // Read inside the action: a repeat after the path dialogue uses the new path.
    const std::string& dir = app.Config.ConfigValue(kRowPath);
    if (dir.empty()) return;
    app.rt.events.Check();
    app.rt.os.files.ChangeDir(WithoutTrailingSeparator(dir));
    entered = true;
  });
  return entered;
}

void LeaveDataDirectory(App& app) {
  app.rt.trap.Run([&] {
    app.rt.events.Check();
    app.rt.os.files.ChangeDir("..");
  });
}

void ListMatchingFiles(App& app, const std::string& pattern) {
  app.rt.trap.Run([&] {
    app.rt.events.Check();
    const std::vector<std::string> names = app.rt.os.files.List(pattern);
    if (names.empty()) throw Failure(kFileNotFound, "no file matches " + pattern);
    app.rt.console.PrintInZones(names);
  });
}

ConversionFile::~ConversionFile() {
  if (file_) AbandonQuietly(*file_);
}

void ConversionFile::Close() {
  if (!file_) return;
  std::unique_ptr<TextFile> file = std::move(file_);
  try {
    file->Close();
  } catch (const Failure&) {
    AbandonQuietly(*file);
    throw;
  }
}

void CheckEvents(App& app) { app.rt.events.Check(); }

std::string DescribeRefusal(std::string_view file, long line_number, std::string_view line, std::string_view reason) {
  constexpr std::size_t kShown = 40;  // the whole message stays within two rows of the screen
  std::string text;
  for (char c : line.substr(0, kShown)) text += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
  if (line.size() > kShown) text += "...";
  return std::string(file) + " line " + std::to_string(line_number) + ": " + std::string(reason) + ": \"" + text + "\"";
}

std::uint64_t SflFileOutput::Add(std::string_view line, SflLineKind kind) {
  const std::uint64_t place = flushed_ + pending_.size();
  pending_.append(line);
  pending_.append("\r\n");
  if (kind == SflLineKind::kPassThrough) app_.rt.console.PrintLine(line);
  if (pending_.size() >= kBlock) Flush();
  return place;
}

std::string SflFileOutput::PageLineAt(std::uint64_t place) {
  if (place >= flushed_) return pending_.substr(static_cast<std::size_t>(place - flushed_), kPageLineLength);
  return file_->ReadBack(place, kPageLineLength);
}

void SflFileOutput::ReplacePageLine(std::uint64_t place, std::string_view line) {
  if (place >= flushed_) {
    pending_.replace(static_cast<std::size_t>(place - flushed_), line.size(), line);
  } else {
    file_->Overwrite(place, line);
  }
}

void SflFileOutput::Flush() {
  if (pending_.empty()) return;
  file_->Write(pending_);
  flushed_ += pending_.size();
  pending_.clear();
}

void ShowWarnings(App& app, const std::vector<std::string>& warnings) {
  for (const std::string& warning : warnings) app.rt.console.PrintLine("Warning: " + warning);
  if (!warnings.empty()) app.rt.console.KeepOnScreen();
}

}  // namespace gx5t
