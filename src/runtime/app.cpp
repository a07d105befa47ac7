#include "runtime/app.h"

namespace gx5t {

App::App(Platform platform, std::string command_tail)
    : os(platform), CommandTail(std::move(command_tail)) {}

void App::OpenFile2ForRead(const std::string& name) {
  OpenFile2ForRead([&name] { return name; });
}

void App::OpenFile2ForRead(const std::function<std::string()>& name) {
  trap.Run([&] {
    events.Check();
    if (file2_) throw Failure(kChannelAlreadyOpen);
    opening_file2_for_read_ = true;
    file2_read_failed_ = false;
    file2_ = os.files.OpenRead(name());
    opening_file2_for_read_ = false;
  });
  opening_file2_for_read_ = false;
}

void App::OpenFile2ForWrite(const std::string& name) {
  trap.Run([&] {
    events.Check();
    if (file2_) throw Failure(kChannelAlreadyOpen);
    file2_ = os.files.CreateReplacing(name);
  });
}

// A file whose read failed and was passed over reads as ended: its readers
// stop there instead of meeting the same failure for ever.
bool App::File2AtEnd() {
  bool at_end = true;
  trap.Run([&] {
    events.Check();
    if (!file2_) throw Failure(kBadChannel);
    at_end = file2_read_failed_ || file2_->AtEnd();
  });
  return at_end;
}

std::string App::File2ReadLine() {
  std::string line;
  const int passed_over = trap.PassedOver();
  trap.Run([&] {
    events.Check();
    if (!file2_) throw Failure(kBadChannel);
    line = file2_->ReadLine();
  });
  if (trap.PassedOver() != passed_over) file2_read_failed_ = true;
  return line;
}

void App::File2WriteLine(std::string_view line) {
  trap.Run([&] {
    events.Check();
    if (!file2_) throw Failure(kBadChannel);
    file2_->WriteLine(line);
  });
}

void App::CloseFile2() {
  trap.Run([&] {
    events.Check();
    if (!file2_) return;
    auto file = std::move(file2_);
    file->Close();
  });
}

void App::CloseChannels() {
  if (file2_) {
    auto file = std::move(file2_);
    file->Abandon();
  }
  try {
    serial.Close();
  } catch (const Failure&) {
    // The failure that led here has been reported; a device that fails its
    // close as well leaves nothing more to say.
  }
}

}  // namespace gx5t
