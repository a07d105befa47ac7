// The real programs started with standard descriptors closed, as a script's
// `>&- 2>&-` starts them: the serial port never becomes stdout or stderr,
// so no line of text reaches the board.
#include "platform/standard_descriptors.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cli_rig.h"
#include "support/real_time_rig.h"
#include "support/test_files.h"

namespace gx5t {
namespace {

// Runs `args` (a program of this build and its arguments) in `dir` with
// the descriptors `closed` closed; what reaches the pty `board` until the
// program ends (at most `seconds`), and its exit status.
struct ClosedRun {
  int status = -1;
  std::vector<std::uint8_t> board_got;
};
ClosedRun RunClosed(const testing::TempDir& dir, testing::Pty& board, const std::vector<int>& closed,
              const std::vector<std::string>& args, double seconds) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.path().c_str()) != 0) _exit(120);
    for (int fd : closed) close(fd);
    execv(argv[0], argv.data());
    _exit(127);
  }
  ClosedRun run;
  int status = 0;
  const double until = MonotonicSeconds() + seconds;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    const auto got = testing::ReadUpTo(board.master(), 4096, 0.05);
    run.board_got.insert(run.board_got.end(), got.begin(), got.end());
    if (MonotonicSeconds() > until) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
  }
  const auto rest = testing::ReadUpTo(board.master(), 4096, 0.1);
  run.board_got.insert(run.board_got.end(), rest.begin(), rest.end());
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

TEST(ClosedStandardDescriptors, NoTextOfTheProgramReachesTheBoard) {
  testing::TempDir dir;
  dir.Write("RUN.CFG", testing::BoardConfig());
  dir.Write("APP.SFL", testing::MakePageImage(2, [](int page, int i) { return page + i; }).sfl);
  const std::string gx5t = testing::BuiltProgram("gx5t");
  struct Case {
    std::vector<int> closed;
    std::vector<std::string> args;
    int status;  // no board answers: no synchronisation; the menu program has no terminal
  } cases[] = {
      {{1, 2}, {gx5t, "write", "--progress", "lines", "--port", "", "RUN.CFG"}, 1},
      {{0, 1, 2}, {gx5t, "write", "--port", "", "RUN.CFG"}, 1},
      {{1}, {gx5t, "write", "--progress", "json", "--port", "", "RUN.CFG"}, 1},
      {{1, 2}, {gx5t, "--port", "", "RUN.CFG"}, 1},
  };
  for (Case& c : cases) {
    testing::Pty board;
    for (std::string& a : c.args)
      if (a.empty()) a = "1=" + board.path();
    const ClosedRun run = RunClosed(dir, board, c.closed, c.args, 20);
    EXPECT_EQ(run.status, c.status) << c.args[1];
    // Only the synchronisation's 00h, never a character of text.
    for (std::uint8_t b : run.board_got) {
      if (b == 0) continue;
      ADD_FAILURE() << c.args[1] << " with " << c.closed.size() << " closed: the board got "
                    << std::string(run.board_got.begin(), run.board_got.end());
      break;
    }
  }
}

// Descriptors that are open stay as they are; closed ones read as /dev/null.
TEST(ClosedStandardDescriptors, OnlyTheClosedOnesAreFilled) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int keep = open("/dev/zero", O_RDONLY);
    if (keep < 0 || dup2(keep, 0) != 0) _exit(10);
    close(1);
    close(2);
    if (!OpenNullOnClosedStandardDescriptors()) _exit(11);
    char byte = 1;
    if (read(0, &byte, 1) != 1 || byte != 0) _exit(12);  // still /dev/zero
    if (write(1, "x", 1) != 1 || write(2, "x", 1) != 1) _exit(13);
    const int next = open("/dev/zero", O_RDONLY);
    _exit(next > 2 ? 0 : 14);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace gx5t
