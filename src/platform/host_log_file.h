#pragma once
// The production log: a text file of whole lines that several processes
// append to at once (the writes of a gang). It is opened and checked before
// a board is touched and held open until the board's line is in it.
#include <string>
#include <string_view>

namespace gx5t {

class HostLogFile {
 public:
  // Opens `path` for appending, creating it when missing. Refuses what is
  // not a regular file and a file system without room for a line. Throws
  // Failure.
  explicit HostLogFile(const std::string& path);
  ~HostLogFile();
  HostLogFile(const HostLogFile&) = delete;
  HostLogFile& operator=(const HostLogFile&) = delete;

  // Appends `line` and a line feed with one write, under an exclusive lock
  // of the file, and makes it reach the disk. A write that took only part
  // of the line (a full disk) is undone: the file is cut back to where the
  // line began, so the log never holds half a line and the next line
  // starts on a line of its own. Throws Failure.
  void AppendLine(std::string_view line);

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace gx5t
