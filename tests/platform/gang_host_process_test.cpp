// The host's child processes, with /bin/sh as the child: the output of
// both streams on one pipe, in order and whole; exit statuses, a signal's
// 128 + n, a program that cannot start; an empty input; a process group
// of its own, so a terminal's Ctrl-C reaches only the parent; a signal
// sent to the child.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/host_clock.h"
#include "platform/host_process.h"
#include "support/test_files.h"

namespace gx5t {
namespace {

struct Ran {
  std::string output;
  int status = -1;
};

// Reads until the child has ended (bounded: 20 s).
Ran RunToEnd(HostChildProcesses& children, int child) {
  HostClock clock;
  Ran r;
  const double deadline = clock.Now() + 20;
  while (clock.Now() < deadline) {
    children.Wait(clock.Now() + 0.5);
    r.output += children.Read(child);
    if (auto status = children.Ended(child)) {
      r.output += children.Read(child);
      r.status = *status;
      return r;
    }
  }
  ADD_FAILURE() << "the child did not end";
  children.Signal(child, SIGKILL);
  return r;
}

TEST(HostChildProcesses, OutputOfBothStreamsExitStatusesAndSignals) {
  HostClock clock;
  HostChildProcesses children(clock);
  struct Case {
    std::string script;
    std::string output;
    int status;
  };
  const Case cases[] = {
      {"echo one; echo two >&2; echo three; exit 3", "one\ntwo\nthree\n", 3},
      {"cat; echo input ended", "input ended\n", 0},  // the input is empty, never the terminal
      {"printf 'no line end'; kill -TERM $$", "no line end", 128 + SIGTERM},
      {"echo last words; kill -KILL $$", "last words\n", 128 + SIGKILL},
      // More than a pipe holds: read as it comes, so the child never blocks.
      {"i=0; while [ $i -lt 3000 ]; do echo 0123456789012345678901234567890123456789; i=$((i+1)); done", "", 0},
  };
  for (const Case& c : cases) {
    const int child = children.Start({"/bin/sh", "-c", c.script});
    Ran r = RunToEnd(children, child);
    EXPECT_EQ(r.status, c.status) << c.script;
    if (c.output.empty()) {
      EXPECT_EQ(r.output.size(), 3000u * 41) << c.script;
    } else {
      EXPECT_EQ(r.output, c.output) << c.script;
    }
  }
  const int missing = children.Start({"/no/such/program", "arg"});
  Ran r = RunToEnd(children, missing);
  EXPECT_EQ(r.status, 127);
  EXPECT_EQ(r.output, "cannot start the program: /no/such/program: No such file or directory\n");
}

TEST(HostChildProcesses, AChildHasItsOwnProcessGroupAndTakesTheSignalSentToIt) {
  HostClock clock;
  HostChildProcesses children(clock);
  const int child = children.Start(
      {"/bin/sh", "-c", "trap 'echo taken; exit 5' TERM; echo ready; while :; do sleep 0.01; done"});
  std::string output;
  const double deadline = clock.Now() + 20;
  while (output.find("ready\n") == std::string::npos && clock.Now() < deadline) {
    children.Wait(clock.Now() + 0.5);
    output += children.Read(child);
  }
  ASSERT_EQ(output, "ready\n");
  EXPECT_EQ(getpgid(children.pid(child)), children.pid(child));
  EXPECT_NE(getpgid(children.pid(child)), getpgid(0));
  EXPECT_FALSE(children.Ended(child));
  children.Signal(child, SIGTERM);
  Ran r = RunToEnd(children, child);
  EXPECT_EQ(r.output, "taken\n");
  EXPECT_EQ(r.status, 5);
  children.Signal(child, SIGTERM);  // ended: nothing is sent
}

// A write whose gang dies (killed, crashed) is told with SIGTERM, so that
// it ends as the end key ends it instead of running on unseen.
TEST(HostChildProcesses, AChildWhoseParentDiesGetsSigterm) {
  testing::TempDir dir;
  const std::string ready = dir.path() + "/ready", told = dir.path() + "/told";
  const pid_t parent = fork();
  ASSERT_GE(parent, 0);
  if (parent == 0) {  // the parent of the child, which dies once the child runs
    HostClock clock;
    HostChildProcesses children(clock);
    children.Start({"/bin/sh", "-c", "trap 'echo TERM >\"$1\"; exit 0' TERM; echo $$ >\"$0\"; while :; do sleep 0.01; done",
                    ready, told});
    for (int i = 0; i < 2000 && !std::filesystem::exists(ready); ++i) usleep(5000);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(parent, &status, 0), parent);
  for (int i = 0; i < 2000 && dir.Read("told").empty(); ++i) usleep(5000);
  const std::string child = dir.Read("ready");
  ASSERT_FALSE(child.empty()) << "the child did not start";
  const bool told_in_time = dir.Read("told") == "TERM\n";
  if (!told_in_time) kill(std::stoi(child), SIGKILL);  // not left running
  EXPECT_TRUE(told_in_time);
}

}  // namespace
}  // namespace gx5t
