/*
 * Checks when a directory from the settings is joined to the start directory: a leading slash,
 * backslash or drive letter keeps it as it is, and so does an empty path.
 */
#include "runtime/data_path.h"

#include <gtest/gtest.h>

namespace gx5t {
namespace {

// Joining is done on the text alone, so ".." stays in the result, and exactly one backslash
// separates the parts.
TEST(DataDirectory, APathWithoutRootOrDriveLiesBelowTheStartDirectory) {
  struct Case {
    const char* path;
    const char* start;
    const char* directory;
  } cases[] = {
      {"SFL\\", "C:\\BENCH", "C:\\BENCH\\SFL\\"},
      {"SFL\\", "C:", "C:\\SFL\\"},  // started at a root
      {"..\\IMG\\", "C:\\BENCH", "C:\\BENCH\\..\\IMG\\"},
      {"C:\\WORK\\", "C:\\BENCH", "C:\\WORK\\"},
      {"\\WORK\\", "C:\\BENCH", "\\WORK\\"},
      {"/WORK/\\", "C:\\BENCH", "/WORK/\\"},
      {"D:\\", "C:\\BENCH", "D:\\"},
      {"D:SFL\\", "C:\\BENCH", "D:SFL\\"},  // below D's current directory
      {"\\", "C:\\BENCH", "\\"},
      {"", "C:\\BENCH", ""},  // the current directory
  };
  for (const Case& c : cases) EXPECT_EQ(DataDirectory(c.path, c.start), c.directory) << c.path;
}

}  // namespace
}  // namespace gx5t
