/*
 * Gives a scripted run its host-side output: files replaced whole, facts about the user, machine
 * and time, and a trace stream. WriteWholeFile builds a complete temporary file before the
 * target's name changes hands. HostTraceFile instead writes in place through a stdio buffer, so
 * its failures can surface later than the line that caused them. Line and Flush note the first
 * such failure without throwing, and Finish hands it back, so a caller has to call Finish to learn
 * of it.
 */
#include "platform/host_output.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/failure.h"
#include "platform/host_files.h"

namespace gx5t {

namespace {
[[noreturn]] void Fail(const std::string& what, int err) {
  throw Failure(FailureCodeForErrno(err), what + ": " + std::strerror(err));
}
}  // namespace

void WriteWholeFile(const std::string& path, std::string_view data) {
  const std::filesystem::path target(path);
  // The temporary file sits in the target's own directory because rename cannot cross file
  // systems: out/a.txt is written as out/.a.txt.XXXXXX, with the X's filled in by mkstemp.
  const std::string temp = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) Fail("cannot create " + path, errno);
  // mkstemp creates the file with mode 0600; without this the renamed file would be readable by
  // its owner alone.
  fchmod(fd, 0644);
  const char* p = data.data();
  std::size_t left = data.size();
  int err = 0;
  while (left > 0) {
    const ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that returns 0 sets no errno, so it is reported as a full disk.
      err = n < 0 ? errno : ENOSPC;
      break;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // The sync comes before the rename, so the new name never leads to data still waiting to be
  // written. From here on the first error is kept and later steps cannot overwrite it.
  if (err == 0 && fsync(fd) != 0) err = errno;
  if (close(fd) != 0 && err == 0) err = errno;
  if (err == 0 && rename(name.data(), path.c_str()) != 0) err = errno;
  if (err != 0) {
    unlink(name.data());
    Fail("cannot write " + path, err);
  }
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  // An empty file sets a fail bit on `s` only, so it yields an empty string, not nullopt.
  if (in.bad()) return std::nullopt;
  return s.str();
}

std::string RealPath(const std::string& path) {
  std::error_code ec;
  const auto real = std::filesystem::canonical(path, ec);
  return ec ? "" : real.string();
}

std::string LoginName() {
  char name[256] = {};
  if (getlogin_r(name, sizeof name) == 0 && name[0] != '\0') return name;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found) return found->pw_name;
  return "";
}

std::string HostName() {
  // The last byte is kept out of the call and stays zero, so a truncated name still ends.
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

std::string UtcTimestamp() {
  timeval now{};
  gettimeofday(&now, nullptr);
  tm utc{};
  gmtime_r(&now.tv_sec, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(now.tv_usec / 1000));
  return text;
}

bool IsTerminal(std::FILE* stream) { return isatty(fileno(stream)) == 1; }

HostTraceFile::HostTraceFile(const std::string& path, const std::vector<std::string>& inputs) : path_(path) {
  CheckOutputFile(path, inputs);
  // Read and write, not truncated: the first line decides whether it may be.
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK, 0644);
  if (fd < 0) Fail("cannot create the trace " + path, errno);
  struct stat st {};
  // One byte longer than the heading, to hold the line end: a first line that merely begins with
  // the heading does not match.
  std::string first(kTraceHeading.size() + 1, '\0');
  ssize_t got = 0;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) got = pread(fd, first.data(), first.size(), 0);
  first.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  const bool earlier_trace = first == std::string(kTraceHeading) + "\n" || first == std::string(kTraceHeading) + "\r";
  if (!S_ISREG(st.st_mode) || (st.st_size > 0 && !earlier_trace)) {
    close(fd);
    const std::string text = !S_ISREG(st.st_mode) ? path + " is not a file"
                                                   : path + " is not a trace (its first line is not \"" +
                                                         std::string(kTraceHeading) + "\"): it is left as it is";
    throw Failure(kBadFileName, text, text);
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // fdopen with "w" does not truncate, so the earlier trace is cut here, after the checks. pread
  // left the offset at 0, where writing starts.
  if (ftruncate(fd, 0) != 0 || !(file_ = fdopen(fd, "w"))) {
    const int err = errno;
    close(fd);
    Fail("cannot create the trace " + path, err);
  }
  static_cast<void>(std::setvbuf(file_, nullptr, _IOFBF, 1 << 16));
}

HostTraceFile::~HostTraceFile() { std::fclose(file_); }

void HostTraceFile::Line(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), file_);
  std::fputc('\n', file_);
  Check();
}

void HostTraceFile::Flush() {
  std::fflush(file_);
  Check();
}

void HostTraceFile::Check() {
  if (!problem_.empty() || !std::ferror(file_)) return;
  problem_ = "the trace " + path_ + " is not whole: " + std::strerror(errno);
}

std::string HostTraceFile::Finish() {
  Flush();
  // EINVAL means the file does not support syncing, which is not counted as a lost line.
  if (problem_.empty() && fsync(fileno(file_)) != 0 && errno != EINVAL)
    problem_ = "the trace " + path_ + " is not whole: " + std::strerror(errno);
  return problem_;
}

}  // namespace gx5t
