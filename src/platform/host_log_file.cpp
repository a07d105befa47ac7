#include "platform/host_log_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/failure.h"

namespace gx5t {

namespace {

// Room a log line needs at most, with its file system's own blocks.
constexpr unsigned long long kRoomForALine = 64 * 1024;

[[noreturn]] void Fail(const std::string& what, int err) {
  throw Failure(FailureCodeForErrno(err), what + ": " + std::strerror(err));
}

}  // namespace

HostLogFile::HostLogFile(const std::string& path) : path_(path) {
  // O_NONBLOCK: a FIFO named as the log must not hold the open until a
  // reader comes; it is refused below.
  fd_ = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0644);
  if (fd_ < 0) Fail("cannot open the log " + path, errno);
  struct stat st {};
  if (fstat(fd_, &st) != 0) {
    const int err = errno;
    close(fd_);
    Fail("cannot open the log " + path, err);
  }
  if (!S_ISREG(st.st_mode)) {
    close(fd_);
    throw Failure(kBadFileName, "the log " + path + " is not a regular file");
  }
  struct statvfs fs {};
  if (fstatvfs(fd_, &fs) == 0 &&
      static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize < kRoomForALine) {
    close(fd_);
    throw Failure(kDiskFull, "the log " + path + " is on a full file system");
  }
  fcntl(fd_, F_SETFL, O_APPEND);  // blocking again
}

HostLogFile::~HostLogFile() {
  if (fd_ >= 0) close(fd_);
}

void HostLogFile::AppendLine(std::string_view line) {
  std::string whole(line);
  whole += '\n';
  int rc;
  do {
    rc = flock(fd_, LOCK_EX);
  } while (rc != 0 && errno == EINTR);
  // Without the lock (a file system that has none) the line is still one
  // write; only undoing a short write could then cut another's line.
  const bool locked = rc == 0;
  struct stat st {};
  const bool sized = fstat(fd_, &st) == 0;
  ssize_t n;
  do {
    n = write(fd_, whole.data(), whole.size());
  } while (n < 0 && errno == EINTR);
  const int write_err = n < 0 ? errno : ENOSPC;
  const bool whole_line = n >= 0 && static_cast<std::size_t>(n) == whole.size();
  const bool taken_back = !whole_line && n > 0 && sized && locked && ftruncate(fd_, st.st_size) == 0;
  const bool synced = whole_line && fsync(fd_) == 0;
  const int sync_err = errno;
  if (locked) flock(fd_, LOCK_UN);
  if (!whole_line) {
    if (n > 0) {
      throw Failure(kDiskFull, "the log " + path_ + " took only part of a line, which " +
                                   (taken_back ? "was taken back" : "could not be taken back"));
    }
    Fail("cannot write the log " + path_, write_err);
  }
  if (!synced) Fail("cannot write the log " + path_, sync_err);
}

}  // namespace gx5t
