// A failure the operator must know of stays on the screen until a key is
// pressed: nothing clears or redraws the screen over it before.
#include <gtest/gtest.h>

#include <algorithm>

#include "config/config_file.h"
#include "program/main_menu.h"
#include "support/test_rig.h"
#include "program/error_table.h"

namespace gx5t {
namespace {

using Lines = std::vector<std::string>;

const std::string kConfig = std::string(kConfigHeader) +
                            "\r\nPC$=I;\r\nCOM_PORT=1;\r\nINDIVIDUAL_DATA_FILE=ID.SFL;\r\n"
                            "INDIVIDUAL_DATA_START_PAGE=1C0;\r\nCOM_SPEED= 9600 bps;\r\nAPP_PRG=APP.SFL;\r\n"
                            "BO$=96;\r\nPATH$=;\r\nFLASH WRITING LAST ADDRESS=1FFFF;\r\nID=;\r\nEND\r\n";
const std::string kPressAnyKey = "   Press any key !!";
const std::string kBanner = " ******** Flash Rom Writing Soft  GX5T Ver1.33  February 21th, 2001 *******";
const std::string kCalibration = "   Now measuring basic timer. Wait...";

// Where `line` comes in the transcript after position `from`; npos when not.
std::size_t Find(const Lines& lines, const std::string& line, std::size_t from = 0) {
  auto it = std::find(lines.begin() + static_cast<long>(std::min(from, lines.size())), lines.end(), line);
  return it == lines.end() ? std::string::npos : static_cast<std::size_t>(it - lines.begin());
}

// The failure, then the key prompt, then what clears or redraws the screen.
void ExpectWaitBetween(const testing::Rig& rig, const std::string& failure, const std::string& next) {
  Lines lines = rig.Lines();
  std::size_t shown = Find(lines, failure);
  ASSERT_NE(shown, std::string::npos) << failure << "\n" << rig.display.Text();
  std::size_t prompt = Find(lines, kPressAnyKey, shown + 1);
  std::size_t after = Find(lines, next, shown + 1);
  ASSERT_NE(after, std::string::npos) << next;
  EXPECT_LT(prompt, after) << "\"" << failure << "\" was cleared without a key";
}

TEST(FailuresWait, AtStartUpBeforeTheCalibrationClearsTheScreen) {
  {
    testing::Rig rig("GONE.CFG", {}, 1e-5);
    rig.keyboard.TypeLine("");            // path dialogue
    rig.keyboard.TypeLine("NOSUCH.CFG");  // the file named does not exist either
    rig.keyboard.At(2, "k");
    rig.keyboard.At(6, keys::kEsc);
    ASSERT_TRUE(rig.Run());
    ExpectWaitBetween(rig, "  The recovery failed; the operation is abandoned.", kCalibration);
  }
  {
    testing::Rig rig("C:\\NODIR\\A.CFG", {}, 1e-5);
    for (int i = 0; i < ErrorTrap::kMaxRepeats; ++i) rig.keyboard.TypeLine("");  // 76: path dialogue
    rig.keyboard.At(3, "k");
    rig.keyboard.At(8, keys::kEsc);
    ASSERT_TRUE(rig.Run());
    ExpectWaitBetween(rig, "  The same failure again: this action is passed over.", kCalibration);
  }
}

class SaveTest : public ::testing::Test {
 protected:
  SaveTest() {
    rig.app.Config.SetKeys();
    InstallErrorTable(rig.app);
    rig.app.rt.MenuReady = true;
    rig.keyboard.At(1, "k");
  }
  // A save, then the redraw that ends the key handler.
  void SaveThenRedraw(const std::string& name) {
    rig.RunPart([&] {
      WriteConfig(rig.app.rt, rig.app.Config, name);
      DrawMainMenu(rig.app);
    });
  }
  testing::Rig rig;
};

TEST_F(SaveTest, AFailedSaveSaysSoAndWaitsBeforeTheMenuComesBack) {
  rig.files.FailWriteOpens(kPermissionDenied);
  SaveThenRedraw("C:\\BENCH.CFG");
  ExpectWaitBetween(rig, "  The configuration was not saved.", kBanner);
  EXPECT_EQ(rig.display.Row(1), kBanner);  // after the key
}

TEST_F(SaveTest, ASaveRefusedOverAFileThatIsNoConfigurationWaits) {
  rig.WriteFile("APP.SFL", "+0000:00\r\n");
  SaveThenRedraw("C:\\APP.SFL");
  ExpectWaitBetween(rig, "  This file is not a configuration file: the configuration was not saved.", kBanner);
  EXPECT_EQ(rig.ReadFile("APP.SFL"), "+0000:00\r\n");
}

TEST_F(SaveTest, ASaveThatWorkedDoesNotWait) {
  SaveThenRedraw("C:\\BENCH.CFG");
  EXPECT_EQ(Find(rig.Lines(), kPressAnyKey), std::string::npos);
  EXPECT_EQ(rig.display.Row(1), kBanner);
  EXPECT_NEAR(rig.clock.Now(), 0, 0.5);  // the key of the script was not needed
}

TEST(FailuresWait, APortRefusedInTheComTestMenuStaysUntilAKey) {
  testing::Rig rig("DEMO.CFG", {}, 1e-5);
  rig.WriteFile("DEMO.CFG", kConfig);
  rig.ports.Refuse(1, kPermissionDenied);
  rig.keyboard.At(0.5, "k");  // start-up's hold of the port was refused too, and waits
  rig.keyboard.At(4, keys::F(4));
  rig.keyboard.At(4.2, "3");  // the link: its open is refused
  rig.keyboard.At(5, "k");
  rig.keyboard.At(6, keys::kEsc);
  ASSERT_TRUE(rig.Run());
  Lines lines = rig.Lines();
  std::size_t menu = Find(lines, " 1: +5V ON/OFF, 2: MD ON/OFF, 3: RS232C ON/OFF, 4: COM Port Change,  R: RETURN");
  ASSERT_NE(menu, std::string::npos) << rig.display.Text();
  std::size_t failure = Find(lines, " Err CODE =  70", menu);
  ASSERT_NE(failure, std::string::npos) << rig.display.Text();
  std::size_t prompt = Find(lines, kPressAnyKey, failure);
  std::size_t redraw = Find(lines, kBanner, failure);
  EXPECT_LT(prompt, redraw);
  EXPECT_EQ(rig.display.Row(1), kBanner);
}

}  // namespace
}  // namespace gx5t
