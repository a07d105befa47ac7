#include "platform/host_output.h"

#include <fcntl.h>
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
#include "platform/host_log_file.h"

namespace gx5t {

namespace {
[[noreturn]] void Fail(const std::string& what, int err) {
  throw Failure(FailureCodeForErrno(err), what + ": " + std::strerror(err));
}
}  // namespace

void AppendLineShared(const std::string& path, std::string_view line) { HostLogFile(path).AppendLine(line); }

void WriteWholeFile(const std::string& path, std::string_view data) {
  const std::filesystem::path target(path);
  const std::string temp = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
  std::vector<char> name(temp.begin(), temp.end());
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) Fail("cannot create " + path, errno);
  fchmod(fd, 0644);
  const char* p = data.data();
  std::size_t left = data.size();
  int err = 0;
  while (left > 0) {
    const ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      err = n < 0 ? errno : ENOSPC;
      break;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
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
  if (in.bad()) return std::nullopt;
  return s.str();
}

std::string StableDeviceName(const std::string& device, const std::string& by_id_dir) {
  std::error_code ec;
  const auto real = std::filesystem::canonical(device, ec);
  if (ec) return "";
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(by_id_dir, ec)) {
    std::error_code link_ec;
    if (!entry.is_symlink(link_ec)) continue;
    const auto target = std::filesystem::canonical(entry.path(), link_ec);
    if (!link_ec && target == real) names.push_back(entry.path().string());
  }
  if (names.empty()) return "";
  return *std::min_element(names.begin(), names.end());
}

std::string HostName() {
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

HostTraceFile::HostTraceFile(const std::string& path) : file_(std::fopen(path.c_str(), "w")) {
  if (!file_) Fail("cannot create the trace " + path, errno);
  static_cast<void>(std::setvbuf(file_, nullptr, _IOFBF, 1 << 16));
}

HostTraceFile::~HostTraceFile() { std::fclose(file_); }

void HostTraceFile::Line(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), file_);
  std::fputc('\n', file_);
}

void HostTraceFile::Flush() { std::fflush(file_); }

}  // namespace gx5t
