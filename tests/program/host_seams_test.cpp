// The host seams as both faces of the program build them from the options:
// the ports the program is given behave the same with a trace as without.
#include "program/host_seams.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "support/real_time_rig.h"
#include "support/test_files.h"

namespace gx5t {
namespace {

std::vector<std::string> FileLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Start-up passes over a port with no device behind it and holds one that
// is there; the trace changes neither, and shows only the real failure.
TEST(HostSeams, AnAbsentDeviceIsPassedOverWithATraceAsWithout) {
  testing::Pty pty;
  HostOptions options;
  options.ports = {{1, "/dev/gx5t-no-such-device"}, {2, pty.path()}};
  for (bool traced : {false, true}) {
    SCOPED_TRACE(traced ? "traced" : "not traced");
    testing::TempDir dir;
    const std::string trace = traced ? dir.path() + "/serial.trace" : "";
    {
      HostSeams host(options, trace);
      EXPECT_FALSE(host.ports().OpenIfPresent(1));
      EXPECT_TRUE(host.ports().OpenIfPresent(2));
      try {
        host.ports().Port(1);
        ADD_FAILURE() << "an absent device served";
      } catch (const Failure& f) {
        EXPECT_EQ(f.code, kDeviceUnavailable);
        EXPECT_NE(std::string(f.what()).find("/dev/gx5t-no-such-device"), std::string::npos) << f.what();
      }
      EXPECT_EQ(host.FinishTrace(), "");
    }
    if (!traced) continue;
    const std::vector<std::string> lines = FileLines(trace);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[1].find(" port 2 open"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find(" port 1 failed 68 "), std::string::npos) << lines[2];
  }
}

}  // namespace
}  // namespace gx5t
