/*
 * Runs the file actions through the error trap, pending events first, on one owned file that an
 * open sets and Close() or Abandon() releases. When a failure is passed over, the caller gets the
 * default result: an empty line, or true from AtEnd(). Abandon() goes round the trap and the event
 * check.
 */
#include "runtime/file_channel.h"

#include "runtime/runtime.h"

namespace gx5t {

void FileChannel::OpenForRead(const std::string& name) {
  OpenForRead([&name] { return name; });
}

void FileChannel::OpenForRead(const std::function<std::string()>& name) {
  rt_.trap.Run([&] {
    rt_.events.Check();
    if (file_) throw Failure(kChannelAlreadyOpen);
    opening_for_read_ = true;
    read_failed_ = false;
    name_ = name();
    read_digest_ = ReadDigest();
    file_ = rt_.os.files.OpenRead(name_);
    read_digest_.Follow(*file_);
    opening_for_read_ = false;
  });
  // A failed attempt leaves the flag set while the trap answers; this clears it once the failure
  // is passed over.
  opening_for_read_ = false;
}

void FileChannel::OpenForWrite(const std::string& name) {
  rt_.trap.Run([&] {
    rt_.events.Check();
    if (file_) throw Failure(kChannelAlreadyOpen);
    opening_for_write_ = true;
    name_ = name;
    file_ = rt_.os.files.CreateReplacing(name);
    opening_for_write_ = false;
  });
  opening_for_write_ = false;
}

// A file whose read failed and was passed over reads as ended: its readers
// stop there instead of meeting the same failure for ever.
bool FileChannel::AtEnd() {
  bool at_end = true;
  rt_.trap.Run([&] {
    rt_.events.Check();
    if (!file_) throw Failure(kBadChannel);
    at_end = read_failed_ || file_->AtEnd();
  });
  return at_end;
}

std::string FileChannel::ReadLine() {
  std::string line;
  const int passed_over = rt_.trap.PassedOver();
  rt_.trap.Run([&] {
    rt_.events.Check();
    if (!file_) throw Failure(kBadChannel);
    line = file_->ReadLine();
  });
  // A grown count means this read was passed over, so AtEnd() answers true until the next open for
  // read.
  if (rt_.trap.PassedOver() != passed_over) read_failed_ = true;
  return line;
}

void FileChannel::WriteLine(std::string_view line) {
  rt_.trap.Run([&] {
    rt_.events.Check();
    if (!file_) throw Failure(kBadChannel);
    file_->WriteLine(line);
  });
}

void FileChannel::Close() {
  rt_.trap.Run([&] {
    rt_.events.Check();
    if (!file_) return;
    // Taken out first, so the channel is closed even when Close() fails, and a repeat finds
    // nothing to do.
    auto file = std::move(file_);
    file->Close();
  });
}

void FileChannel::Abandon() {
  if (!file_) return;
  auto file = std::move(file_);
  file->Abandon();
}

}  // namespace gx5t
