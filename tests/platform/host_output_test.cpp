// The trace file on the host: where a trace may go, and a trace that
// cannot be written whole being said so.
#include "platform/host_output.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/cli_rig.h"
#include "platform/failure.h"
#include "support/real_time_rig.h"
#include "support/test_files.h"

namespace gx5t {
namespace {

using testing::TempDir;

const std::string kEarlierTrace = std::string(kTraceHeading) + "\n0 port 1 open\n";

TEST(TraceFiles, GoOnlyToANewFileOrOverAnEarlierTrace) {
  TempDir t;
  const std::string dir = t.path();
  const std::string image = testing::MakePageImage(1, [](int, int i) { return i; }).sfl;
  t.Write("APP.SFL", image);
  t.Write("RUN.CFG", testing::BoardConfig());
  t.Write("old.trace", kEarlierTrace);
  // Same content as old.trace, so its refusal below comes from being passed as an input, not from
  // what it holds.
  t.Write("input.trace", kEarlierTrace);
  t.Write("empty", "");
  t.Write("Work/x", "");
  ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
  struct Case {
    std::string path, says;  // "" when taken
  } cases[] = {
      {dir + "/new.trace", ""},
      {dir + "/old.trace", ""},
      {dir + "/empty", ""},
      {dir + "/APP.SFL", "is not a trace"},
      {dir + "/RUN.CFG", "is the same file as"},
      {dir + "/input.trace", "is the same file as"},
      {dir + "/fifo", "is a FIFO (named pipe), not a file"},
      {dir + "/Work", "is a directory, not a file"},
      {"/dev/full", "is a device, not a file"},
  };
  // A wrong outcome fails either way: a path that is taken must have an empty `says`, and one that
  // throws must have a non-empty `says` found in the message.
  for (const Case& c : cases) {
    try {
      // RUN.CFG and input.trace are refused for being in this list; APP.SFL is not in it, so its
      // refusal rests on its content.
      HostTraceFile trace(c.path, {dir + "/input.trace", dir + "/RUN.CFG"});
      trace.Line(kTraceHeading);
      EXPECT_EQ(trace.Finish(), "") << c.path;
      EXPECT_EQ(c.says, "") << c.path << " was taken";
    } catch (const Failure& f) {
      EXPECT_EQ(f.code, kBadFileName) << c.path;
      EXPECT_NE(c.says, "") << c.path << ": " << f.what();
      EXPECT_NE(std::string(f.what()).find(c.says), std::string::npos) << f.what();
    }
  }
  // The "0 port 1 open" record is gone and just the heading written in the loop is left, so the
  // old content was not appended to.
  EXPECT_EQ(t.Read("old.trace"), std::string(kTraceHeading) + "\n") << "an earlier trace is replaced whole";
  EXPECT_EQ(t.Read("APP.SFL"), image);
  EXPECT_EQ(t.Read("RUN.CFG"), testing::BoardConfig());
  EXPECT_EQ(t.Read("input.trace"), kEarlierTrace);
}

// The real program, given the image as its trace: refused before anything
// else, the image as it was.
TEST(TraceFiles, GxWriteRefusesATraceOverItsImageBeforeTheBoardIsTouched) {
  TempDir t;
  const std::string image = testing::MakePageImage(1, [](int, int i) { return i; }).sfl;
  t.Write("APP.SFL", image);
  t.Write("RUN.CFG", testing::BoardConfig());
  testing::Pty board;
  const std::string program = testing::BuiltProgram("gx5t");
  const std::string port = "1=" + board.path();
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    // The relative names APP.SFL and RUN.CFG resolve in the temporary directory only after the
    // chdir. A failed setup exits with 120 and a failed exec with 127, so neither passes for the
    // expected 64.
    if (chdir(t.path().c_str()) != 0 || null < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0) _exit(120);
    execl(program.c_str(), program.c_str(), "write", "--trace", "APP.SFL", "--port", port.c_str(), "RUN.CFG",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 64);
  EXPECT_EQ(t.Read("APP.SFL"), image);
  // The child has been reaped by now, so a short wait of 0.2 s is enough to see whether it sent a
  // byte.
  EXPECT_TRUE(board.Read(1, 0.2).empty()) << "the board got bytes";
}

// A trace that meets a full disk (here: the file size limit) says so at
// its end instead of passing for whole.
TEST(TraceFiles, ATraceThatCannotBeWrittenWholeIsReported) {
  TempDir t;
  const std::string path = t.path() + "/big.trace";
  const pid_t pid = fork();
  // The limit and the ignored signal stay in the child: a lowered hard limit cannot be raised
  // again without privilege, and would hamper later tests.
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{4096, 4096};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(10);
    HostTraceFile trace(path);
    // Each line is 19 characters and a newline, so 2000 of them make 40000 bytes against a limit
    // of 4096.
    for (int i = 0; i < 2000; ++i) trace.Line("10412 port 1 out 00");
    const std::string problem = trace.Finish();
    // Comparing find() with 0 requires the message to start with this text. Exit status 10 means
    // the limit could not be set, 11 that Finish() returned something else.
    _exit(problem.find("the trace " + path + " is not whole: File too large") == 0 ? 0 : 11);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace gx5t
