// The write in real time: the program on the host seams (monotonic clock,
// host files, the host serial port) against gx5t-target serving a
// pseudo-terminal at 115200 bit/s, and the flash file it writes compared
// with the image byte for byte.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/real_time_rig.h"
#include "support/target_process.h"

namespace gx5t {
namespace {

using testing::BuiltProgram;
using testing::HostWriteRig;

TEST(RealTimeWrite, SixtyFourPagesOverAPseudoTerminalLandInTheFlashFile) {
  const std::string target_program = BuiltProgram("gx5t-target");
  ASSERT_TRUE(std::filesystem::exists(target_program)) << target_program;
  testing::TempDir dir;
  // 64 pages, 8 KB, from address 0.
  const auto image = testing::MakePageImage(64, [](int page, int i) { return page * 7 + i * 13 + 5; });
  dir.Write("APP.SFL", image.sfl);

  target::TargetProcess board(target_program, {"--speed", "115200", "--flash-out", dir.path() + "/flash.bin"});
  HostWriteRig rig(dir, board.tty_path(), "40", "1FFFF");

  const double start = rig.clock.Now();
  rig.Write();
  const double elapsed = rig.clock.Now() - start;

  EXPECT_TRUE(rig.Shown(" The writing of flash ROM completed."));
  EXPECT_EQ(rig.app.write.NgCode, 0);
  // The wire alone takes 64 x 140 bytes x 11 bits / 115200 = 0.86 s.
  EXPECT_GT(elapsed, 0.85);
  EXPECT_LT(elapsed, 10);

  EXPECT_EQ(board.Stop(), 0);
  const std::string flash = dir.Read("flash.bin");
  EXPECT_EQ(flash.size(), image.bytes.size());
  EXPECT_TRUE(flash == image.bytes) << "the flash file differs from the image";
}

}  // namespace
}  // namespace gx5t
