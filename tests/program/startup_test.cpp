#include "program/startup.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "config/config_file.h"
#include "program/main_menu.h"
#include "support/test_rig.h"

namespace gx5t {
namespace {

const std::string kDemoConfig = std::string(kConfigHeader) +
                                "\r\nPC$=I;\r\nCOM_PORT=1;\r\nINDIVIDUAL_DATA_FILE=ID.SFL;\r\n"
                                "INDIVIDUAL_DATA_START_PAGE=1C0;\r\nCOM_SPEED= 9600 bps;\r\nAPP_PRG=APP.SFL;\r\n"
                                "BO$=96;\r\nPATH$=SFL;\r\nFLASH WRITING LAST ADDRESS=1FFFF;\r\nID=;\r\nEND\r\n";

TEST(CommandTail, ChoosesTheConfigurationFile) {
  struct Case {
    const char* tail;
    const char* option;
    bool extended;
    const char* config;  // "" when the start menu decides
  } cases[] = {
      {" site.cfg", "SITE.CFG", false, "C:\\SITE.CFG"},
      {"-KZX A.CFG", "-KZX A.CFG", false, "C:\\-KZX A.CFG"},
      {"-K ", "-K ", false, ""},
      {"-k", "-K", true, ""},
      {"-KZX", "-KZX", true, ""},
      {"D:A.CFG", "D:A.CFG", false, "D:A.CFG"},
      {"\\CFG\\A.CFG", "\\CFG\\A.CFG", false, "C:\\CFG\\A.CFG"},
  };
  for (const Case& c : cases) {
    testing::Rig rig(c.tail);
    rig.app.start.StartDir = "C:";
    rig.keyboard.TypeLine("0");  // the start menu's question, when it comes
    SetLaunchOption(rig.app);
    EXPECT_EQ(rig.app.start.LaunchOption, c.option) << c.tail;
    EXPECT_EQ(rig.app.start.ExtendedMode(), c.extended) << c.tail;
    ChooseConfigFile(rig.app);
    MakeConfigNameAbsolute(rig.app);
    EXPECT_EQ(rig.app.start.ConfigFileName, *c.config ? c.config : "C:\\") << c.tail;
  }
}

TEST(CommandTail, ANameBelowTheStartDirectory) {
  testing::Rig rig("\\CFG\\A.CFG");
  rig.app.start.StartDir = "C:\\WORK";
  SetLaunchOption(rig.app);
  ChooseConfigFile(rig.app);
  MakeConfigNameAbsolute(rig.app);
  EXPECT_EQ(rig.app.start.ConfigFileName, "C:\\WORK\\CFG\\A.CFG");
}

class StartupTest : public ::testing::Test {
 protected:
  bool RunUntilMenuThenEnd(const std::string& end_key = keys::kEsc) {
    rig.keyboard.At(2.5, end_key);
    return rig.Run();
  }
  testing::Rig rig{"DEMO.CFG", {}, 1e-5};
};

TEST_F(StartupTest, LoadsTheConfigurationCalibratesAndDrawsTheMenu) {
  rig.WriteFile("DEMO.CFG", kDemoConfig);
  ASSERT_TRUE(RunUntilMenuThenEnd());
  const App& app = rig.app;
  EXPECT_EQ(app.start.StartDir, "C:");
  EXPECT_EQ(app.start.ConfigFileName, "C:\\DEMO.CFG");
  EXPECT_EQ(app.start.MachineType, "I");
  EXPECT_EQ(app.link.SelectedPort, "1");
  EXPECT_EQ(app.Config.ConfigValue(kRowPath), "SFL\\");
  EXPECT_EQ(app.start.DataPath, "SFL\\");
  EXPECT_EQ(app.link.BaudDivisor, 12);
  EXPECT_EQ(app.link.BaudPrefix, "96");
  EXPECT_EQ(app.rt.timing.LoopsPerMs, 100);
  EXPECT_EQ(app.rt.TextColour, 15);
  auto lines = rig.Lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "   Now measuring basic timer. Wait..."), lines.end());
  EXPECT_EQ(rig.display.Row(1), " ******** Flash Rom Writing Soft  GX5T Ver1.33  February 21th, 2001 *******");
  EXPECT_EQ(rig.display.RawRow(2).size(), 80u);
  EXPECT_EQ(rig.display.Row(4), "  [F1]: It writes Firmware application in the CPU.");
  EXPECT_EQ(rig.display.Row(5), "  [F4]: COM TEST,  [Esc]: END");
  EXPECT_EQ(rig.display.Row(6), "");
  EXPECT_EQ(rig.display.Row(7), "  COM_PORT = 1,  COM_SPEED = 9600 BPS");
  EXPECT_EQ(rig.display.Row(8), "  APP_PRG File = C:\\SFL\\APP.SFL");
  EXPECT_EQ(rig.display.Row(9), "  INDIVIDUAL_DATA_START_PAGE = 1C0h");
  EXPECT_EQ(rig.display.ColourAt(1, 2), 15);
}

TEST_F(StartupTest, TheNoticeBannerIsFramedLikeTheTitle) {
  rig.WriteFile("DEMO.CFG", kDemoConfig);
  ASSERT_TRUE(RunUntilMenuThenEnd());
  std::string notice = rig.display.RawRow(2).substr(0, 76);
  EXPECT_EQ(notice.substr(0, 10), " ******** ");
  EXPECT_EQ(notice.substr(67), " ******* ");
}

TEST(MainMenu, ExtendedModeAddsItsLines) {
  testing::Rig rig("-KZX", {}, 1e-5);
  rig.WriteFile("DEMO.CFG", kDemoConfig);
  rig.keyboard.TypeLine("1");  // start menu: the only file
  rig.keyboard.At(3, keys::kEsc);
  ASSERT_TRUE(rig.Run());
  EXPECT_EQ(rig.app.start.ConfigFileName, "C:\\DEMO.CFG");
  EXPECT_EQ(rig.display.Row(5), "  [F2]: It writes ALL in the CPU. [F3]:It writes Individual Data in the CPU.");
  EXPECT_EQ(rig.display.Row(6), "  [F4]: COM TEST,  [F5]: App File Utility, [F6]: File Path changes");
  EXPECT_EQ(rig.display.Row(7), "  [F7]: Config change,  [Esc]: END");
  EXPECT_EQ(rig.display.Row(8), "");
  EXPECT_EQ(rig.display.Row(9), "  COM_PORT = 1,  COM_SPEED = 9600 BPS");
  EXPECT_EQ(rig.display.Row(10), "  INDIVIDUAL_DATA_FILE File = SFL\\ID.SFL");
  EXPECT_EQ(rig.display.Row(11), "  APP_PRG File = C:\\SFL\\APP.SFL");
  EXPECT_EQ(rig.display.Row(12), "  INDIVIDUAL_DATA_START_PAGE = 1C0h");
}

TEST(MainMenu, AnEmptyStatusValuePrintsAsNothing) {
  testing::Rig rig("E.CFG", {}, 1e-5);
  rig.WriteFile("E.CFG", "PC$=I;\r\n");
  rig.keyboard.At(3, keys::kEsc);
  ASSERT_TRUE(rig.Run());
  EXPECT_EQ(rig.display.Row(9), "  INDIVIDUAL_DATA_START_PAGE = h");
}

TEST(Startup, MachineTypeNEndsWithF11AndUsesColourSeven) {
  testing::Rig rig("N.CFG", {}, 1e-5);
  rig.WriteFile("N.CFG", "PC$=n;\r\nCOM_SPEED= 9600 bps;\r\n");
  rig.keyboard.At(3, keys::kEsc);  // not the end key here
  rig.keyboard.At(4, keys::F(11));
  ASSERT_TRUE(rig.Run());
  EXPECT_EQ(rig.app.rt.TextColour, 7);
  EXPECT_NEAR(rig.clock.Now(), 4, 0.1);
  EXPECT_EQ(rig.display.Row(5), "  [F4]: COM TEST,  [Esc]: END");
}

TEST(Startup, AMissingConfigurationIsNamedAgainAndLoaded) {
  testing::Rig rig("GONE.CFG", {}, 1e-5);
  rig.WriteFile("REAL.CFG", kDemoConfig);
  rig.keyboard.TypeLine("C:\\");       // path dialogue
  rig.keyboard.TypeLine("REAL.CFG");   // the file question
  rig.keyboard.At(5, keys::kEsc);
  ASSERT_TRUE(rig.Run());
  EXPECT_EQ(rig.app.start.ConfigFileName, "C:\\REAL.CFG");
  EXPECT_EQ(rig.app.link.BaudPrefix, "96");
}

// The start menu's 0 names no file; the recovery then names one in another
// directory. F6 moves to a third one and saves: the save goes to the file
// that was loaded, not to one of that name in the new directory.
TEST(Startup, AConfigurationNamedInTheRecoveryStaysWhereItWasWhenThePathChanges) {
  testing::Rig rig("-K", {}, 1e-5);
  rig.WriteFile("CFGS/A.CFG", kDemoConfig);
  rig.WriteFile("IMG/keep.txt", "");
  rig.keyboard.TypeLine("0");          // the start menu
  rig.keyboard.TypeLine("C:\\CFGS");   // the path dialogue
  rig.keyboard.TypeLine("A.CFG");      // the file question
  rig.keyboard.At(3, keys::F(6));
  rig.keyboard.At(3.1, "C");
  rig.keyboard.TypeLine(":\\IMG\\");
  rig.keyboard.At(5, keys::kEsc);
  ASSERT_TRUE(rig.Run());
  EXPECT_EQ(rig.app.start.ConfigFileName, "C:\\CFGS\\A.CFG");
  EXPECT_NE(rig.ReadFile("CFGS/A.CFG").find("PATH$=C:\\IMG\\;\r\n"), std::string::npos) << rig.ReadFile("CFGS/A.CFG");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(rig.dir.path()) / "IMG" / "A.CFG"));
}

TEST(Startup, F6ChangesThePathAndSavesTheConfiguration) {
  testing::Rig rig("-K", {}, 1e-5);
  rig.WriteFile("DEMO.CFG", kDemoConfig);
  rig.WriteFile("IMG/keep.txt", "");
  rig.keyboard.TypeLine("1");
  rig.keyboard.At(3, keys::F(6));
  rig.keyboard.At(3.1, "C");
  rig.keyboard.TypeLine(":\\IMG\\");
  rig.keyboard.At(5, keys::kEsc);
  ASSERT_TRUE(rig.Run());
  EXPECT_EQ(rig.app.Config.ConfigValue(kRowPath), "C:\\IMG\\");
  EXPECT_NE(rig.ReadFile("DEMO.CFG").find("PATH$=C:\\IMG\\;\r\n"), std::string::npos);
  EXPECT_EQ(rig.app.rt.os.files.CurrentDir(), "C:\\IMG");
  EXPECT_EQ(rig.display.Row(10), "  INDIVIDUAL_DATA_FILE File = C:\\IMG\\ID.SFL");
}

}  // namespace
}  // namespace gx5t

namespace gx5t {
namespace {

// F7 runs the configuration change menu and saves on machine type "I";
// on "N" it does nothing, not even a redraw. The same keys both times.
TEST(KeyHandlers, F7ChangesTheConfigurationOnMachineTypeIAndDoesNothingOnN) {
  for (const char* machine : {"I", "N"}) {
    testing::Rig rig("-K", {}, 1e-5);
    std::string config = kDemoConfig;
    config.replace(config.find("PC$=I"), 5, std::string("PC$=") + machine);
    rig.WriteFile("M.CFG", config);
    rig.keyboard.TypeLine("1");
    rig.keyboard.At(3.5, keys::F(7));
    rig.keyboard.At(3.6, "2");  // item 2: the application file
    double t = 3.7;
    for (char c : std::string("NEW.SFL\rR")) rig.keyboard.At(t += 0.01, std::string(1, c));
    rig.keyboard.At(4, machine == std::string("N") ? keys::F(11) : keys::kEsc);
    std::string before;
    rig.clock.Schedule(3.4, [&] { before = rig.display.Text(); });
    ASSERT_TRUE(rig.Run()) << machine;
    const std::string saved = rig.ReadFile("M.CFG");
    if (machine == std::string("I")) {
      EXPECT_EQ(rig.app.Config.ConfigValue(kRowAppPrg), "NEW.SFL");
      EXPECT_NE(saved.find("APP_PRG=NEW.SFL;\r\n"), std::string::npos) << saved;
      EXPECT_EQ(rig.display.Row(11), "  APP_PRG File = C:\\SFL\\NEW.SFL") << rig.display.Text();
    } else {
      EXPECT_EQ(rig.display.Text(), before);
      EXPECT_EQ(rig.app.Config.ConfigValue(kRowAppPrg), "APP.SFL");
      EXPECT_EQ(saved, config) << "F7 must not save on machine type N";
    }
  }
}

TEST(KeyHandlers, F6DialogueStartsBelowTheMenuWithoutClearing) {
  testing::Rig rig("-K", {}, 1e-5);
  rig.WriteFile("DEMO.CFG", kDemoConfig);
  rig.keyboard.TypeLine("1");
  rig.keyboard.At(3, keys::F(6));
  rig.keyboard.At(3.2, "\r");  // an empty path: the data path stays
  rig.keyboard.At(3.3, keys::kEsc);
  ASSERT_TRUE(rig.Run());
  auto lines = rig.Lines();
  // The dialogue's lines follow the menu's two empty lines in the work area.
  auto example = std::find(lines.begin(), lines.end(), "         EXAMPLE C:\\***\\***");
  ASSERT_NE(example, lines.end());
  EXPECT_EQ(rig.app.Config.ConfigValue(kRowPath), "SFL\\");
}

TEST(KeyHandlers, WithoutExtendedModeTheExtendedKeysDoNothing) {
  testing::Rig rig("DEMO.CFG", {}, 1e-5);
  rig.WriteFile("DEMO.CFG", kDemoConfig);
  std::string before;
  rig.clock.Schedule(2.9, [&] { before = rig.display.Text(); });
  double t = 3;
  for (int f : {2, 3, 5, 6, 7}) rig.keyboard.At(t += 0.1, keys::F(f));
  rig.keyboard.At(t + 0.5, keys::kEsc);
  ASSERT_TRUE(rig.Run());
  EXPECT_EQ(rig.display.Text(), before);
}

}  // namespace
}  // namespace gx5t

namespace gx5t {
namespace {

TEST(Startup, APortWhoseAdapterIsMissingDoesNotStopTheStart) {
  testing::Rig rig("DEMO.CFG", {}, 1e-5);
  rig.WriteFile("DEMO.CFG", kDemoConfig);
  rig.ports.Unplug(1);
  rig.keyboard.At(3, keys::kEsc);
  ASSERT_TRUE(rig.Run());
  auto lines = rig.Lines();
  EXPECT_EQ(std::find(lines.begin(), lines.end(), "  I/O Error!! Err CODE =  68"), lines.end());
  EXPECT_EQ(rig.display.Row(4), "  [F1]: It writes Firmware application in the CPU.");
}

// A device that is there but cannot be had (another program holds it) is
// said at once, not first at F1; the start goes on to the menu.
TEST(Startup, ABusyPortIsReportedOnceAndTheStartGoesOn) {
  testing::Rig rig("DEMO.CFG", {}, 1e-5);
  rig.WriteFile("DEMO.CFG", kDemoConfig);
  rig.ports.Refuse(1, kDeviceUnavailable);
  rig.keyboard.At(1, "x");  // answers the failure's key prompt
  rig.keyboard.At(3.5, keys::kEsc);
  ASSERT_TRUE(rig.Run()) << rig.display.Text();
  auto lines = rig.Lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "  I/O Error!! Err CODE =  68"), 1);
  EXPECT_EQ(rig.display.Row(4), "  [F1]: It writes Firmware application in the CPU.");
}

TEST(Startup, LinesLeftHighOnAnOpenPortGoLowAtStart) {
  testing::Rig rig("DEMO.CFG", {}, 1e-5);
  rig.WriteFile("DEMO.CFG", kDemoConfig);
  rig.ports.port(1).SetModemLines(true, true);  // as a previous run could have left them
  rig.app.rt.uart.ProgramForOpen(1, 9600);
  rig.keyboard.At(3, keys::kEsc);
  ASSERT_TRUE(rig.Run());
  EXPECT_FALSE(rig.ports.port(1).dtr());
  EXPECT_FALSE(rig.ports.port(1).rts());
}

// A port that an earlier program left with DTR and RTS high (HUPCL off)
// and that this run has not used yet: both go low at start-up, for the
// port the configuration writes through (COM1 on machine type "N"), and
// the device stays held for the run. Other ports are not touched.
TEST(Startup, LinesLeftHighByAnEarlierProgramGoLowAtStart) {
  struct Case {
    const char* machine;
    const char* port;
    int written;  // the port the configuration writes through
  } cases[] = {{"I", "1", 1}, {"I", "3", 3}, {"N", "2", 1}};
  for (const Case& c : cases) {
    testing::Rig rig("DEMO.CFG", {}, 1e-5);
    std::string config = kDemoConfig;
    config.replace(config.find("PC$=I;"), 6, std::string("PC$=") + c.machine + ";");
    config.replace(config.find("COM_PORT=1;"), 11, std::string("COM_PORT=") + c.port + ";");
    rig.WriteFile("DEMO.CFG", config);
    for (int n = 1; n <= 4; ++n) rig.ports.port(n).SetModemLines(true, true);
    rig.keyboard.At(3, c.machine == std::string("N") ? keys::F(11) : keys::kEsc);
    bool menu_shown = false, low = false, others_kept = true;
    rig.clock.Schedule(2.9, [&] {  // the menu shows, the end key not yet pressed
      menu_shown = rig.app.rt.MenuReady;
      low = !rig.ports.port(c.written).dtr() && !rig.ports.port(c.written).rts();
      for (int n = 1; n <= 4; ++n)
        if (n != c.written && !rig.ports.port(n).dtr()) others_kept = false;
    });
    ASSERT_TRUE(rig.Run()) << c.machine << c.port;
    EXPECT_TRUE(menu_shown) << c.machine << c.port;
    EXPECT_TRUE(low) << "lines still high while the menu shows: " << c.machine << c.port;
    EXPECT_TRUE(others_kept) << "another port touched: " << c.machine << c.port;
  }
}

}  // namespace
}  // namespace gx5t
