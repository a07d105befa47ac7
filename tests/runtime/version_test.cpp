// The version and the build that a production record names are the ones
// --version shows, whatever version the build gives.
#include "runtime/version.h"

#include <gtest/gtest.h>

namespace gx5t {
namespace {

TEST(Version, TheRecordNamesTheVersionAndBuildThatVersionShows) {
  const std::string text = VersionText("gx5t");
  const std::string first = text.substr(0, text.find('\n'));
  const std::string second = text.substr(text.find('\n') + 1);
  ASSERT_EQ(first.rfind("gx5t ", 0), 0u) << first;
  const std::string version = first.substr(5, first.find(' ', 5) - 5);
  ASSERT_EQ(second.rfind("build ", 0), 0u) << second;
  std::string build = second.substr(6, second.find_first_of(",\n", 6) - 6);
  EXPECT_EQ(BuildName(), version + " " + build);
  // gx5t-target names the same version.
  EXPECT_EQ(VersionText("gx5t-target").rfind("gx5t-target " + version + ",", 0), 0u);
}

}  // namespace
}  // namespace gx5t
