#pragma once
// Host services of the runs from a script (cli/): the shared production
// log, whole-file output, the trace file, the facts a log line records.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/serial_trace.h"

namespace gx5t {

// Writes `data` to a temporary file beside `path`, makes it reach the disk
// and renames it over `path`: a failure leaves any old file whole.
void WriteWholeFile(const std::string& path, std::string_view data);
// The bytes of the file, or nothing when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::string& path);

// Where `path` leads, its links followed; "" when it leads nowhere.
std::string RealPath(const std::string& path);

// The login name of the user running the program: the session's login,
// else the name of the effective user id; "" when neither is known.
std::string LoginName();

std::string HostName();
// The time of day in UTC, ISO 8601 to the millisecond: 2026-12-24T03:20:31.123Z
std::string UtcTimestamp();
bool IsTerminal(std::FILE* stream);

// The trace in a host file: buffered, flushed whenever the program is
// about to wait and at the end.
class HostTraceFile : public TraceWriter {
 public:
  // A trace goes to a new file or over an earlier trace (its first line
  // is kTraceHeading), never over anything else: a --trace that names an
  // image or a configuration by mistake is refused (Failure 64, naming
  // the file), as is anything CheckOutputFile refuses (not a regular file,
  // one of `inputs`). Throws Failure when the file cannot be created.
  explicit HostTraceFile(const std::string& path, const std::vector<std::string>& inputs = {});
  ~HostTraceFile() override;
  HostTraceFile(const HostTraceFile&) = delete;
  HostTraceFile& operator=(const HostTraceFile&) = delete;
  void Line(std::string_view line) override;
  void Flush() override;
  // Flushes; "" when every line reached the file, otherwise what went
  // wrong (the first failure: a full disk, a file grown past its limit).
  std::string Finish();

 private:
  void Check();
  std::FILE* file_ = nullptr;
  std::string path_;
  std::string problem_;
};

}  // namespace gx5t
