// F1 through the main menu against the simulated board: the whole program,
// in virtual time.
#include <gtest/gtest.h>

#include <algorithm>

#include "config/config_file.h"
#include "image/sfl_format.h"
#include "protocol/write_sequence.h"
#include "target/virtual_target.h"
#include "support/test_rig.h"

namespace gx5t {
namespace {

const std::string kConfig = std::string(kConfigHeader) +
                            "\r\nPC$=I;\r\nCOM_PORT=1;\r\nINDIVIDUAL_DATA_FILE=;\r\nINDIVIDUAL_DATA_START_PAGE=100;\r\n"
                            "COM_SPEED= 115200 bps;\r\nAPP_PRG=app.sfl;\r\nBO$=48;\r\nPATH$=;\r\n"
                            "FLASH WRITING LAST ADDRESS=1FFFF;\r\nID=;\r\nEND\r\n";

std::string Image(int pages) {
  std::string sfl;
  for (int p = 0; p < pages; ++p) {
    PageBytes bytes;
    for (int i = 0; i < 128; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(p * 7 + i);
    sfl += FormatPageLine(static_cast<std::uint32_t>(p), bytes) + "\r\n";
  }
  return sfl;
}

class WriteKeyTest : public ::testing::Test {
 protected:
  WriteKeyTest() {
    rig.WriteFile("BENCH.CFG", kConfig);
    rig.WriteFile("app.sfl", Image(4));
  }
  int Count(const std::string& line) {
    auto lines = rig.Lines();
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
  }
  testing::Rig rig{"BENCH.CFG", {}, 1e-5};
  target::VirtualTarget board{rig.clock, rig.ports.port(1)};
};

TEST_F(WriteKeyTest, F1WritesTheBoardAndTheMenuComesBack) {
  rig.keyboard.At(3, keys::F(1));
  rig.keyboard.At(8, "x");  // answers " Press any key !! "
  rig.keyboard.At(9, keys::kEsc);
  ASSERT_TRUE(rig.Run());
  EXPECT_EQ(Count(" The writing of flash ROM completed."), 1);
  for (int p = 0; p < 4; ++p) {
    auto page = board.board().flash().Page(p);
    EXPECT_EQ(page[5], static_cast<std::uint8_t>(p * 7 + 5)) << p;
  }
  EXPECT_EQ(rig.display.Row(4), "  [F1]: It writes Firmware application in the CPU.");
  EXPECT_TRUE(rig.app.rt.events.IsLive(1));
  EXPECT_FALSE(rig.ports.port(1).dtr());
  EXPECT_FALSE(rig.ports.port(1).rts());
}

// F1 on settings no write can run on (F2 and F3 run the same sequence):
// the entry is named, the board is never powered, nothing is sent.
TEST(WriteKeys, RefuseAConfigurationNoWriteCanRunOnBeforeTouchingTheBoard) {
  auto with = [](const std::string& entry, const std::string& line) {
    std::string config = kConfig;
    const std::size_t at = config.find(entry + "=");
    const std::size_t end = config.find("\r\n", at) + 2;
    return config.replace(at, end - at, line);
  };
  struct Case {
    std::string config;
    const char* refusal_line;
  } cases[] = {
      {with("FLASH WRITING LAST ADDRESS", "FLASH WRITING LAST ADDRESS=;\r\n"),
       " no FLASH WRITING LAST ADDRESS entry (a hexadecimal address such as 1FFFF)."},
      {with("FLASH WRITING LAST ADDRESS", ""),
       " no FLASH WRITING LAST ADDRESS entry (a hexadecimal address such as 1FFFF)."},
      {with("FLASH WRITING LAST ADDRESS", "FLASH WRITING LAST ADDRESS=0x1FFFF;\r\n"),
       " FLASH WRITING LAST ADDRESS=0X1FFFF: not a hexadecimal address 0 to 7FFF7F."},
      // Start-up derives divisor 0 from it: the link would run at 2 bit/s.
      {with("COM_SPEED", "COM_SPEED= 230400 bps;\r\n"),
       " COM_SPEED= 230400 BPS: not 115200 / a divisor 1 to 255 (such as 9600)."},
  };
  for (const Case& c : cases) {
    {
      SCOPED_TRACE(c.refusal_line);
      testing::Rig rig{"BENCH.CFG", {}, 1e-5};
      target::VirtualTarget board{rig.clock, rig.ports.port(1)};
      rig.WriteFile("BENCH.CFG", c.config);
      rig.WriteFile("app.sfl", Image(4));
      rig.keyboard.At(3, keys::F(1));
      rig.keyboard.At(8, "x");  // answers " Press any key !! "
      rig.keyboard.At(9, keys::kEsc);
      ASSERT_TRUE(rig.Run());
      const auto lines = rig.Lines();
      const auto refusal = std::find(lines.begin(), lines.end(), c.refusal_line);
      ASSERT_NE(refusal, lines.end()) << rig.display.Text();
      ASSERT_NE(refusal + 1, lines.end());
      EXPECT_EQ(refusal[1], " It failed in the writing of flash ROM. NG!!");
      EXPECT_EQ(std::count(lines.begin(), lines.end(), " It start synchronous detection."), 0);
      EXPECT_EQ(rig.app.write.NgCode, kSettingsRefused);
      EXPECT_TRUE(rig.ports.port(1).sent().empty());
      EXPECT_FALSE(board.board().flash().Written(0));
      EXPECT_TRUE(rig.app.rt.events.IsLive(1));  // back on the menu
    }
  }
}

TEST_F(WriteKeyTest, F1PressedDuringAWriteIsNeitherStartedThenNorLater) {
  rig.keyboard.At(3, keys::F(1));
  rig.keyboard.At(3.1, keys::F(1));  // in the middle of the write
  rig.keyboard.At(8, "x");
  rig.keyboard.At(9, keys::kEsc);
  ASSERT_TRUE(rig.Run());
  EXPECT_EQ(Count(" It start synchronous detection."), 1);
  EXPECT_EQ(board.board().frames(), 4);  // one run of four pages
}

TEST_F(WriteKeyTest, TheEndKeyInTheMiddleOfAWriteDropsBothLines) {
  rig.keyboard.At(3, keys::F(1));
  rig.keyboard.At(3.1, keys::kEsc);
  ASSERT_TRUE(rig.Run());
  EXPECT_EQ(Count(" The writing of flash ROM completed."), 0);
  EXPECT_FALSE(rig.app.rt.serial.IsOpen());
  EXPECT_FALSE(rig.ports.port(1).dtr());
  EXPECT_FALSE(rig.ports.port(1).rts());
}

TEST_F(WriteKeyTest, ATerminalGoneInTheMiddleOfAWriteEndsItWithTheLinesDown) {
  rig.keyboard.At(3, keys::F(1));
  rig.keyboard.HangUpAt(3.1);
  ASSERT_TRUE(rig.Run());
  EXPECT_EQ(Count(" The writing of flash ROM completed."), 0);
  EXPECT_LT(board.board().frames(), 4);
  EXPECT_FALSE(rig.app.rt.serial.IsOpen());
  EXPECT_FALSE(rig.app.rt.file2.IsOpen());
  EXPECT_FALSE(rig.ports.port(1).dtr());
  EXPECT_FALSE(rig.ports.port(1).rts());
}

TEST_F(WriteKeyTest, AMissingImageReplacedByANamedOneIsWrittenAndReportedCompleted) {
  rig.WriteFile("BENCH.CFG", std::string(kConfig).replace(kConfig.find("app.sfl"), 7, "gone.sfl"));
  rig.keyboard.At(3, keys::F(1));
  rig.keyboard.TypeLine("", 0.5);         // the path dialogue of the missing file: the path stays
  rig.keyboard.TypeLine("app.sfl", 0.5);  // the file question: an image that exists
  rig.keyboard.At(12, "x");               // answers " Press any key !! "
  // The COM test menu's port change then saves the configuration it was
  // started with: the image's name did not become the configuration's.
  double t = 13;
  rig.keyboard.At(t, keys::F(4));
  for (const char* k : {"4", "2", "R"}) rig.keyboard.At(t += 0.2, k);
  rig.keyboard.At(t + 1, keys::kEsc);
  ASSERT_TRUE(rig.Run());
  EXPECT_EQ(Count("  File not found."), 1);
  EXPECT_EQ(Count(" The writing of flash ROM completed."), 1);
  EXPECT_EQ(rig.app.write.NgCode, 0);
  EXPECT_EQ(rig.app.Config.ConfigValue(kRowPath), "");
  EXPECT_EQ(board.board().frames(), 4);
  for (int p = 0; p < 4; ++p) EXPECT_EQ(board.board().flash().Page(p)[9], static_cast<std::uint8_t>(p * 7 + 9)) << p;
  EXPECT_EQ(rig.app.start.ConfigFileName, "C:\\BENCH.CFG");
  EXPECT_EQ(Count("  This file is not a configuration file: the configuration was not saved."), 0);
  EXPECT_NE(rig.ReadFile("BENCH.CFG").find("COM_PORT=2;\r\n"), std::string::npos) << rig.ReadFile("BENCH.CFG");
  EXPECT_EQ(rig.ReadFile("app.sfl"), Image(4));
}

// F4, the keys given (ending with R), then back at the main menu: DTR and
// RTS are low there, and the link is closed.
void ExpectLinesLowAfterComTestMenu(const std::string& what, const std::vector<std::string>& keys,
                                    bool left_high) {
  testing::Rig rig{"BENCH.CFG", {}, 1e-5};
  rig.WriteFile("BENCH.CFG", kConfig);
  // An earlier program left the lines high on a device this run has not opened.
  if (left_high) rig.ports.port(1).SetModemLines(true, true);
  double t = 3;
  rig.keyboard.At(t, keys::F(4));
  for (const std::string& k : keys) rig.keyboard.At(t += 0.2, k);
  rig.keyboard.At(t + 1, keys::kEsc);
  bool dtr = true, rts = true;
  rig.clock.Schedule(t + 0.5, [&] {  // at the main menu, before the end
    dtr = rig.ports.port(1).dtr();
    rts = rig.ports.port(1).rts();
  });
  ASSERT_TRUE(rig.Run()) << what;
  EXPECT_FALSE(dtr) << what;
  EXPECT_FALSE(rts) << what;
  EXPECT_FALSE(rig.app.rt.serial.IsOpen()) << what;
  EXPECT_EQ(rig.display.Row(4), "  [F1]: It writes Firmware application in the CPU.") << what;
}

TEST_F(WriteKeyTest, LeavingTheComTestMenuWithoutOpeningTheLinkLeavesBothLinesLow) {
  ExpectLinesLowAfterComTestMenu("R at once", {"R"}, false);
  ExpectLinesLowAfterComTestMenu("+5V and MD switched on by hand, then R", {"1", "2", "R"}, false);
}

// Start-up takes hold of the configured device and drops its lines, so lines
// an earlier program left high are low before the menu shows.
TEST_F(WriteKeyTest, LinesLeftHighByAnEarlierProgramAreLowAfterTheComTestMenu) {
  ExpectLinesLowAfterComTestMenu("R at once, lines left high", {"R"}, true);
}

}  // namespace
}  // namespace gx5t
