#pragma once
// DTR and RTS on the device's side of a pseudo-terminal, for tests of the
// host serial port: the pty modem-line library (tests/platform/preload)
// makes each pty act as a UART's tty (opening raises both lines, the
// driver has its serial flags) and logs every change of the lines. A test
// needs the library loaded from its process's start, so it runs again in
// a new process of this test program:
//
//   TEST(Suite, Name) {
//     if (!testing::RunsWithModemLines()) return;  // it ran in a child
//     ... ModemLog().Last() is "DTR=0 RTS=0" ...
//   }
#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "support/test_files.h"

namespace gx5t::testing {

// The driver flags each pty starts with in the child (TIOCGSERIAL).
constexpr int kModemLinesInitialSerialFlags = 0x40;  // ASYNC_SKIP_TEST: a flag to keep

inline bool ModemLinesLoaded() { return dlsym(RTLD_DEFAULT, "gx5t_pty_modem_lines_loaded") != nullptr; }

// True in the process that has the library; otherwise runs the current test
// in a child that has it, expects that run to pass, and returns false.
inline bool RunsWithModemLines() {
  if (ModemLinesLoaded()) return true;
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
  TempDir dir;
  const std::string log = dir.path() + "/modem.log";
  pid_t child = fork();
  if (child == 0) {
    std::string preload = GX5T_PTY_MODEM_LINES;
    if (const char* others = std::getenv("LD_PRELOAD")) preload += std::string(":") + others;
    std::string asan = "verify_asan_link_order=0";  // the library comes before a sanitizer's runtime
    if (const char* options = std::getenv("ASAN_OPTIONS")) asan = std::string(options) + ":" + asan;
    setenv("LD_PRELOAD", preload.c_str(), 1);
    setenv("ASAN_OPTIONS", asan.c_str(), 1);
    setenv("GX5T_MODEM_UART", "1", 1);
    setenv("GX5T_MODEM_LOG", log.c_str(), 1);
    setenv("GX5T_MODEM_FLAGS", std::to_string(kModemLinesInitialSerialFlags).c_str(), 1);
    execl("/proc/self/exe", "gx5t_tests", filter.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the run with the modem lines failed (status " << status << ")";
  return false;
}

// The levels the device has had, oldest first, as "DTR=d RTS=r".
struct ModemLog {
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::ifstream in(std::getenv("GX5T_MODEM_LOG"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::string Last() const {
    auto lines = Lines();
    return lines.empty() ? "none logged" : lines.back();
  }
};

inline std::string Level(bool dtr, bool rts) {
  return std::string("DTR=") + (dtr ? "1" : "0") + " RTS=" + (rts ? "1" : "0");
}

}  // namespace gx5t::testing
