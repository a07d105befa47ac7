#include "config/config_file.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/test_rig.h"
#include "program/error_table.h"

namespace gx5t {
namespace {

class ConfigFileTest : public ::testing::Test {
 protected:
  ConfigFileTest() { rig.app.Config.SetKeys(); }
  void Read(const std::string& content) {
    rig.WriteFile("T.CFG", content);
    std::string name = "C:\\T.CFG";
    ReadConfig(rig.app.rt, rig.app.Config, name);
  }
  std::string Value(int row) { return rig.app.Config.ConfigValue(row); }
  testing::Rig rig;
};

TEST_F(ConfigFileTest, ReaderRules) {
  struct Case {
    const char* file;
    int row;
    const char* expected;
  } cases[] = {
      {"com_port = 2;\r\n", kRowComPort, ""},              // key "COM_PORT " names no row
      {"Com_Port=2;\r\n", kRowComPort, "2"},               // keys and values are upper-cased
      {"APP_PRG=A.SFL\r\n", kRowAppPrg, ""},               // no final ";"
      {"ID;\r\n", kRowId, ""},                             // no "=": NG DATA
      {"APP_PRG=app.sfl;\r\n", kRowAppPrg, "APP.SFL"},     // values come back upper-cased
      {"COM_SPEED= 9600 bps;\r\n", kRowComSpeed, " 9600 BPS"},  // inner spaces stay
      {"  PATH$=C:\\SFL;  \r\n", kRowPath, "C:\\SFL"},     // the line is trimmed
      {"PC$=I;\r\nPC$=N;\r\n", kRowPc, "N"},               // the later line wins
      {"PC$=N;\r\nEND\r\nPC$=I;\r\n", kRowPc, "N"},        // lines after END are ignored
      {"PC$=N;\r\n end \r\nPC$=I;\r\n", kRowPc, "N"},      // END is looked at normalised
      {"SANYO Flash ROM Writing soft GX5.EXE CONFIG File\r\n\r\nPC$=I;", kRowPc, "I"},  // no END, no final line end
      {"APP_PRG=A=B;C;\r\n", kRowAppPrg, "A=B;C"},         // the first "=" splits
      {"BO$=;\n", kRowBo, ""},                             // LF alone ends a line too
      {"FLASH WRITING LAST ADDRESS=1ffff;\r\n", kRowFlashWritingLastAddress, "1FFFF"},
  };
  for (const Case& c : cases) {
    rig.app.Config.SetKeys();
    Read(c.file);
    EXPECT_EQ(Value(c.row), c.expected) << c.file;
  }
}

TEST_F(ConfigFileTest, ReaderShowsEachEntryItSets) {
  Read("PC$=i;\r\nCOM_PORT=1;\r\n");
  EXPECT_EQ(rig.display.Row(1), "PC$ = I");
  EXPECT_EQ(rig.display.Row(2), "COM_PORT = 1");
  EXPECT_FALSE(rig.app.rt.file2.IsOpen());
}

TEST_F(ConfigFileTest, WrittenFileHasTwelveLinesEndedByCrLf) {
  rig.app.Config.SetConfigValue(kRowPc, "I");
  rig.app.Config.SetConfigValue(kRowComPort, "1");
  rig.app.Config.SetConfigValue(kRowComSpeed, " 9600 bps");
  rig.app.Config.SetConfigValue(kRowPath, "C:\\SFL\\");
  WriteConfig(rig.app.rt, rig.app.Config, "C:\\NEW.CFG");
  EXPECT_EQ(rig.ReadFile("NEW.CFG"),
            "SANYO Flash ROM Writing soft GX5.EXE CONFIG File\r\n"
            "PC$=I;\r\nCOM_PORT=1;\r\nINDIVIDUAL_DATA_FILE=;\r\nINDIVIDUAL_DATA_START_PAGE=;\r\n"
            "COM_SPEED= 9600 bps;\r\nAPP_PRG=;\r\nBO$=;\r\nPATH$=C:\\SFL\\;\r\n"
            "FLASH WRITING LAST ADDRESS=;\r\nID=;\r\nEND\r\n");
  EXPECT_EQ(rig.display.Row(1), "C:\\NEW.CFG");
}

TEST_F(ConfigFileTest, ASavedTableReadsBackUpperCased) {
  rig.app.Config.SetConfigValue(kRowAppPrg, "app.sfl");
  rig.app.Config.SetConfigValue(kRowId, std::string("ab\x01 "));
  WriteConfig(rig.app.rt, rig.app.Config, "C:\\RT.CFG");
  rig.app.Config.SetKeys();
  std::string name = "C:\\RT.CFG";
  ReadConfig(rig.app.rt, rig.app.Config, name);
  EXPECT_EQ(Value(kRowAppPrg), "APP.SFL");
  EXPECT_EQ(Value(kRowId), std::string("AB\x01 "));  // a blank before the ";" stays
}

TEST_F(ConfigFileTest, ASaveNeverOverwritesAFileThatIsNoConfiguration) {
  const std::string image = "+0000:" + std::string(256, 'F') + "\r\n";
  rig.WriteFile("APP.SFL", image);
  WriteConfig(rig.app.rt, rig.app.Config, "C:\\APP.SFL");
  EXPECT_EQ(rig.ReadFile("APP.SFL"), image);
  EXPECT_EQ(rig.display.Row(2), "  This file is not a configuration file: the configuration was not saved.");
  // An existing configuration is replaced as usual.
  rig.WriteFile("OLD.CFG", std::string(kConfigHeader) + "\r\nPC$=N;\r\nEND\r\n");
  rig.app.Config.SetConfigValue(kRowPc, "I");
  WriteConfig(rig.app.rt, rig.app.Config, "C:\\OLD.CFG");
  EXPECT_NE(rig.ReadFile("OLD.CFG").find("PC$=I;"), std::string::npos);
}

TEST_F(ConfigFileTest, AFailedSaveLeavesThePreviousFileByteForByte) {
  const std::string before = std::string(kConfigHeader) + "\r\nPC$=N;\r\nAPP_PRG=OLD.SFL;\r\nEND\r\n";
  InstallErrorTable(rig.app);
  rig.app.Config.SetConfigValue(kRowAppPrg, "NEW.SFL");

  // A write-protected disk: code 70 at the open, then 52 for each of the
  // twelve line writes, and no file is written.
  rig.WriteFile("S.CFG", before);
  rig.files.FailWriteOpens(kPermissionDenied);
  WriteConfig(rig.app.rt, rig.app.Config, "C:\\S.CFG");
  EXPECT_EQ(rig.ReadFile("S.CFG"), before);
  auto lines = rig.Lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), " Err CODE =  70"), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "  Disk write protected."), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), " Err CODE =  52"), 12);
  EXPECT_EQ(rig.display.bells(), 2 + 12 * 2);

  // The disk fills up in the middle of the save: the lost lines are
  // reported and the old file stays whole.
  rig.files.Heal();
  rig.files.FailWritesAfter(5, kDiskFull);
  WriteConfig(rig.app.rt, rig.app.Config, "C:\\S.CFG");
  EXPECT_EQ(rig.ReadFile("S.CFG"), before);
  lines = rig.Lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "  No Memory !!"), 7);

  // Once the disk is well again the save goes through.
  rig.files.Heal();
  WriteConfig(rig.app.rt, rig.app.Config, "C:\\S.CFG");
  EXPECT_NE(rig.ReadFile("S.CFG").find("APP_PRG=NEW.SFL;"), std::string::npos);
}

TEST_F(ConfigFileTest, AReadThatKeepsFailingEndsTheReadingWithTheValuesSoFar) {
  InstallErrorTable(rig.app);
  rig.files.FailReadsAfter(1, kDiskFull);  // a bad sector after the first line
  Read("PC$=N;\r\nCOM_PORT=2;\r\nEND\r\n");
  EXPECT_EQ(Value(kRowPc), "N");
  EXPECT_EQ(Value(kRowComPort), "");
  auto lines = rig.Lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), " Err CODE =  61"), 1);
  EXPECT_FALSE(rig.app.rt.file2.IsOpen());
}

TEST(ComSpeedDivisor, EveryDivisorOfTheSpeedTableComesBackAndATypedSpeedTakesTheIntegerPart) {
  for (int d : {192, 96, 64, 48, 36, 32, 24, 16, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}) {
    testing::Rig rig;
    rig.app.Config.SetKeys();
    rig.app.Config.SetConfigValue(kRowComSpeed, " " + std::to_string(115200 / d) + " BPS");
    ComSpeedDivisor(rig.app.rt, rig.app.Config, rig.app.link.BaudDivisor);
    EXPECT_EQ(rig.app.link.BaudDivisor, d) << d;
  }
  // A speed typed into the file by hand: the integer part of 115200 / v,
  // never the nearest divisor (which would run the link faster).
  const std::pair<const char*, int> typed[] = {{" 70000 BPS", 1}, {" 40000 BPS", 2}, {" 20000 BPS", 5}};
  for (const auto& [speed, d] : typed) {
    testing::Rig rig;
    rig.app.Config.SetKeys();
    rig.app.Config.SetConfigValue(kRowComSpeed, speed);
    ComSpeedDivisor(rig.app.rt, rig.app.Config, rig.app.link.BaudDivisor);
    EXPECT_EQ(rig.app.link.BaudDivisor, d) << speed;
  }
}

// The speeds the link runs at as shown: the speed menu's text of every
// divisor 1 to 255 gives it back; any other speed gives none.
TEST(DivisorOfSpeed, OnlyTheSpeedOfAWholeDivisorFrom1To255GivesOne) {
  for (int d = kLowestDivisor; d <= kHighestDivisor; ++d)
    EXPECT_EQ(DivisorOfSpeed(static_cast<double>(SpeedOfDivisor(d))), d) << d;
  EXPECT_EQ(SpeedOfDivisor(11), 10472);
  for (double speed : {0.0, -9600.0, 230400.0, 115201.0, 70000.0, 46080.0, 10473.0, 9600.5, 451.5, 450.0, 2.0})
    EXPECT_EQ(DivisorOfSpeed(speed), 0) << speed;
}

TEST(ComSpeedDivisor, PrintsItsWorkingLines) {
  testing::Rig rig;
  rig.app.Config.SetKeys();
  rig.app.Config.SetConfigValue(kRowComSpeed, " 9600 BPS");
  ComSpeedDivisor(rig.app.rt, rig.app.Config, rig.app.link.BaudDivisor);
  EXPECT_EQ(rig.app.link.BaudDivisor, 12);
  EXPECT_EQ(rig.display.Row(1), " 9600 BPS      9");
  EXPECT_EQ(rig.display.Row(2), " 9600");
  EXPECT_EQ(rig.display.Row(3), " 9600          9600");
}

TEST(ComSpeedDivisor, MalformedSpeedsNeverHangTheProgram) {
  struct Case {
    const char* speed;
    bool divides_by_zero;
  } cases[] = {{"BPS", true}, {"", false}, {"X", false}, {" fast BPS", true}};
  for (const Case& c : cases) {
    testing::Rig rig;
    rig.app.Config.SetKeys();
    InstallErrorTable(rig.app);
    rig.app.link.BaudDivisor = 7;
    rig.app.Config.SetConfigValue(kRowComSpeed, c.speed);
    rig.keyboard.Type("x");  // the key press the general case waits for
    ComSpeedDivisor(rig.app.rt, rig.app.Config, rig.app.link.BaudDivisor);
    EXPECT_EQ(rig.app.link.BaudDivisor, 7) << c.speed;  // keeps its previous value
    bool trapped = false;
    for (const std::string& line : rig.Lines()) trapped |= line == "  ??? Error.";
    EXPECT_EQ(trapped, c.divides_by_zero) << c.speed;
  }
}

TEST(NumberInText, ReadsAsTheConsoleDoes) {
  EXPECT_EQ(NumberInText(" 9600 "), 9600);
  EXPECT_EQ(NumberInText(" 1 0472"), 10472);
  EXPECT_EQ(NumberInText("46080.5x"), 46080.5);
  EXPECT_EQ(NumberInText("-12"), -12);
  EXPECT_EQ(NumberInText("abc"), 0);
  EXPECT_EQ(NumberInText(""), 0);
}

}  // namespace
}  // namespace gx5t
