/*
 * Tries HostLogFile against real files and device nodes. One test cuts an append short with a
 * file-size limit and expects the file back at its earlier content, then appends again; the other
 * expects the constructor to throw for paths unfit for a log. FileSizeLimit acts on the whole
 * process, so it lives in an inner block that ends before the next append.
 */
#include "platform/host_log_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/failure.h"
#include "support/test_files.h"

namespace gx5t {
namespace {

// A file-size limit makes write() stop short exactly where a full disk
// would: it takes what fits and refuses the rest.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &old_);
    // By default SIGXFSZ ends the process; ignored, it lets the write past the limit fail with
    // EFBIG.
    old_handler_ = signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_;
    // Only the soft limit moves, so the destructor can raise it again without privilege.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &old_);
    signal(SIGXFSZ, old_handler_);
  }

 private:
  rlimit old_{};
  sighandler_t old_handler_;
};

TEST(HostLogFile, AShortWriteIsTakenBackSoTheNextLineStartsOnItsOwn) {
  testing::TempDir dir;
  const std::string path = dir.path() + "/boards.jsonl";
  HostLogFile log(path);
  log.AppendLine("{\"board\":1}");
  const std::string before = dir.Read("boards.jsonl");
  {
    FileSizeLimit limit(before.size() + 40);  // room for 40 bytes of a 300-byte line
    EXPECT_THROW(log.AppendLine("{\"board\":2,\"pad\":\"" + std::string(280, 'x') + "\"}"), Failure);
  }
  EXPECT_EQ(dir.Read("boards.jsonl"), before);
  log.AppendLine("{\"board\":3}");
  EXPECT_EQ(dir.Read("boards.jsonl"), "{\"board\":1}\n{\"board\":3}\n");
}

TEST(HostLogFile, WhatCannotHoldALogIsRefusedAtOpen) {
  testing::TempDir dir;
  const std::string fifo = dir.path() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string cases[] = {dir.path() + "/no/such/dir/boards.jsonl", "/dev/full", "/dev/null", dir.path(), fifo};
  for (const std::string& path : cases) EXPECT_THROW(HostLogFile{path}, Failure) << path;
}

}  // namespace
}  // namespace gx5t
