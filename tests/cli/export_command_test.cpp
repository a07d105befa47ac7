// gx5t export writes only to a new name or a regular file that is not its
// input: an SFL file named .hex, given as its own output (or through a
// link), stays as it is, and so does a FIFO.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "cli/subcommands.h"
#include "support/real_time_rig.h"
#include "support/test_files.h"

namespace gx5t {
namespace {

TEST(ExportCommand, RefusesAnOutputThatIsItsInputOrNoRegularFile) {
  testing::TempDir t;
  const std::string dir = t.path();
  const std::string sfl = testing::MakePageImage(2, [](int page, int i) { return page * 3 + i; }).sfl;
  t.Write("image.hex", sfl);  // an SFL file under a name export takes for output
  ASSERT_EQ(symlink((dir + "/image.hex").c_str(), (dir + "/link.hex").c_str()), 0);
  ASSERT_EQ(mkfifo((dir + "/fifo.bin").c_str(), 0600), 0);
  for (const char* output : {"image.hex", "link.hex", "fifo.bin"})
    EXPECT_EQ(RunExport({dir + "/image.hex", dir + "/" + output}), 5) << output;
  EXPECT_EQ(t.Read("image.hex"), sfl);
  struct stat st {};
  ASSERT_EQ(lstat((dir + "/fifo.bin").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO was replaced";
  EXPECT_EQ(RunExport({dir + "/image.hex", dir + "/out.bin"}), 0);
  EXPECT_EQ(t.Read("out.bin").size(), 2u * 128);
}

}  // namespace
}  // namespace gx5t
