// The whole program in virtual time, ended by the end key at different
// points: the target's lines are low afterwards, however they were left.
#include <gtest/gtest.h>

#include <algorithm>

#include "config/config_file.h"
#include "image/sfl_format.h"
#include "support/serial_fixtures.h"
#include "target/virtual_target.h"

namespace gx5t {
namespace {

using testing::Lines;
using testing::LinesAt;
using testing::Rig;

const std::string kConfig = std::string(kConfigHeader) +
                            "\r\nPC$=I;\r\nCOM_PORT=2;\r\nINDIVIDUAL_DATA_FILE=ID.SFL;\r\n"
                            "INDIVIDUAL_DATA_START_PAGE=1C0;\r\nCOM_SPEED= 9600 bps;\r\nAPP_PRG=APP.SFL;\r\n"
                            "BO$=96;\r\nPATH$=;\r\nFLASH WRITING LAST ADDRESS=1FFFF;\r\nID=;\r\nEND\r\n";

TEST(ExitPaths, TheEndKeyLeavesBothLinesLowWhereverItComes) {
  struct Case {
    const char* what;
    std::vector<std::string> keys;  // on the COM test menu, 0.1 s apart
    double end_after;               // seconds after the last key
  } cases[] = {
      {"+5V and MD switched on by hand", {"1", "2"}, 0.1},
      {"the link open", {"3"}, 0.1},
      {"the link open, then MD off", {"3", "2"}, 0.1},
      {"in the middle of the direct opening", {"1", "3"}, 0.004},
  };
  for (const Case& c : cases) {
    Rig rig("C.CFG", {}, 1e-5);
    rig.WriteFile("C.CFG", kConfig);
    double t = 3.0;  // the main menu is up after the 2-second calibration
    rig.keyboard.At(t, keys::F(4));
    for (const std::string& k : c.keys) rig.keyboard.At(t += 0.1, k);
    rig.keyboard.At(t + c.end_after, keys::kEsc);
    ASSERT_TRUE(rig.Run()) << c.what << "\n" << rig.display.Text();
    const VirtualSerialPort& com2 = rig.ports.port(2);
    // The lines were up at some point, and are down at the end.
    bool was_up = false;
    for (const auto& change : com2.line_trace()) was_up |= change.dtr || change.rts;
    EXPECT_TRUE(was_up) << c.what;
    EXPECT_EQ(LinesAt(com2, rig.clock.Now()), (Lines{false, false})) << c.what;
    EXPECT_FALSE(rig.app.rt.serial.IsOpen()) << c.what;
  }
}

// A write suspended with Ctrl-Z: the lines drop before the program stops
// (the host's suspend action, DropAllLines here), the board loses its
// power, and after `fg` the write goes on. It must fail, not report a
// board that was not fully written as completed.
TEST(ExitPaths, AWriteWhoseBoardLostPowerInASuspensionFailsAfterwards) {
  const std::string config = std::string(kConfigHeader) +
                             "\r\nPC$=I;\r\nCOM_PORT=1;\r\nINDIVIDUAL_DATA_FILE=;\r\nINDIVIDUAL_DATA_START_PAGE=100;\r\n"
                             "COM_SPEED= 115200 bps;\r\nAPP_PRG=APP.SFL;\r\nBO$=48;\r\nPATH$=;\r\n"
                             "FLASH WRITING LAST ADDRESS=1FFFF;\r\nID=;\r\nEND\r\n";
  Rig rig("W.CFG", {}, 1e-5);
  rig.WriteFile("W.CFG", config);
  std::string image;
  for (int p = 0; p < 64; ++p) image += FormatPageLine(static_cast<std::uint32_t>(p), PageBytes{}) + "\r\n";
  rig.WriteFile("APP.SFL", image);
  target::VirtualTarget board(rig.clock, rig.ports.port(1));
  int frames_at_stop = -1;
  rig.keyboard.At(3, keys::F(1));
  rig.clock.Schedule(3.4, [&] {  // pages are going out
    frames_at_stop = board.board().frames();
    rig.ports.DropAllLines();
  });
  rig.keyboard.At(12, "x");  // answers the closing key prompt
  rig.keyboard.At(13, keys::kEsc);
  ASSERT_TRUE(rig.Run()) << rig.display.Text();
  ASSERT_GT(frames_at_stop, 0);
  ASSERT_LT(frames_at_stop, 64);
  auto lines = rig.Lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), " The writing of flash ROM completed."), 0) << rig.display.Text();
  std::string transcript;
  for (const std::string& line : lines) transcript += line + "\n";
  EXPECT_EQ(std::count(lines.begin(), lines.end(), " It failed in the writing of flash ROM. NG!!"), 1)
      << transcript;
}

}  // namespace
}  // namespace gx5t
