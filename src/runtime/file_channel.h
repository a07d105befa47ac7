#pragma once
// Channel 2: the one file the configuration reader and writer and the image
// readers work on. Each action is one failing action for the error trap;
// actions on a closed channel fail with code 52, an opening on an open one
// with 55.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "runtime/sha256.h"

namespace gx5t {

class Runtime;

class FileChannel {
 public:
  explicit FileChannel(Runtime& rt) : rt_(rt) {}

  void OpenForRead(const std::string& name);
  // The name is built inside the action, so a repeat after the path
  // dialogue opens the file under the data path as it stands then.
  void OpenForRead(const std::function<std::string()>& name);
  void OpenForWrite(const std::string& name);  // replaces the file on close
  bool AtEnd();
  std::string ReadLine();
  void WriteLine(std::string_view line);
  void Close();
  bool IsOpen() const { return file_ != nullptr; }
  // The name of the file last opened (the one the missing-file recovery
  // opened in place of the one named, when it did).
  const std::string& Name() const { return name_; }
  // The SHA-256 of the bytes read of the file last opened for read, once
  // it has been read to its end (a held file has been at its open); ""
  // before that, or when its open failed.
  std::string ReadSha256() const { return read_digest_.Hex(); }
  // True while a read open is failing: the missing-file recovery then opens
  // the file the operator names in its place.
  bool OpeningForRead() const { return opening_for_read_; }
  // True while an open of either kind is failing; Name() is then the name
  // being opened.
  bool Opening() const { return opening_for_read_ || opening_for_write_; }
  // Drops the file unfinished (a file being written is not replaced).
  void Abandon();

 private:
  Runtime& rt_;
  std::unique_ptr<TextFile> file_;
  std::string name_;
  bool opening_for_read_ = false;
  bool opening_for_write_ = false;
  bool read_failed_ = false;
  ReadDigest read_digest_;
};

}  // namespace gx5t
