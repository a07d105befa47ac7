// The write in real time: the program on the host seams (monotonic clock,
// host files, the host serial port) against gx5t-target serving a
// pseudo-terminal at 115200 bit/s, and the flash file it writes compared
// with the image byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/prompt_answerer.h"
#include "target/write_setup.h"
#include "image/sfl_format.h"
#include "platform/host_clock.h"
#include "platform/host_files.h"
#include "platform/host_serial.h"
#include "platform/virtual_display.h"
#include "protocol/write_sequence.h"
#include "shell/app.h"
#include "target/target_process.h"
#include "test_files.h"

namespace gx5t {
namespace {


TEST(RealTimeWrite, SixtyFourPagesOverAPseudoTerminalLandInTheFlashFile) {
  const std::string target_program = std::string(GX5T_BINARY_DIR) + "/gx5t-target";
  ASSERT_TRUE(std::filesystem::exists(target_program)) << target_program;
  testing::TempDir dir;
  const std::string flash_file = dir.path() + "/flash.bin";

  // 64 pages, 8 KB, from address 0.
  std::string sfl;
  std::string expected;
  for (int page = 0; page < 64; ++page) {
    PageBytes bytes;
    for (int i = 0; i < kPageSize; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(page * 7 + i * 13 + 5);
    sfl += FormatPageLine(static_cast<std::uint32_t>(page), bytes) + "\r\n";
    expected.append(bytes.begin(), bytes.end());
  }
  dir.Write("APP.SFL", sfl);

  target::TargetProcess board(target_program, {"--speed", "115200", "--flash-out", flash_file});
  HostClock clock;
  PromptAnswerer keys;
  VirtualDisplay display;
  HostFileSystem files(dir.path());
  files.MapDrive('C', dir.path());
  HostSerialPorts ports(clock);
  ports.MapPort(1, board.tty_path());
  App app(Platform{clock, keys, display, files, ports}, "");
  SetUpUnattendedWrite(app, "40", "1FFFF");
  app.WriteMode = 3;

  const double start = clock.Now();
  RunWriteSequence(app);
  const double elapsed = clock.Now() - start;

  const auto lines = display.Transcript();
  EXPECT_NE(std::find(lines.begin(), lines.end(), " The writing of flash ROM completed."), lines.end());
  EXPECT_EQ(app.NgCode, 0);
  // The wire alone takes 64 x 140 bytes x 11 bits / 115200 = 0.86 s.
  EXPECT_GT(elapsed, 0.85);
  EXPECT_LT(elapsed, 10);

  EXPECT_EQ(board.Stop(), 0);
  std::ifstream in(flash_file, std::ios::binary);
  std::stringstream flash;
  flash << in.rdbuf();
  EXPECT_EQ(flash.str().size(), expected.size());
  EXPECT_TRUE(flash.str() == expected) << "the flash file differs from the image";
}

}  // namespace
}  // namespace gx5t
