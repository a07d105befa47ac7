#include "program/path_change.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "config/config_file.h"
#include "image/sfl_format.h"
#include "platform/host_files.h"
#include "program/app.h"
#include "support/test_rig.h"
#include "target/virtual_target.h"

namespace gx5t {
namespace {

// The program started in C:\BENCH, the data path "OLD\" and, for some
// cases, an earlier change that made C:\WORK current. Drive D is a second
// drive with a directory SUB current on it.
TEST(PathChange, StoresTheEntryAndChangesTheDirectoryAndDrive) {
  struct Case {
    const char* entry;
    const char* current_before;
    const char* path;     // "PATH$" afterwards
    const char* current;  // the current drive and directory afterwards
  } cases[] = {
      {"C:\\WORK", "C:\\BENCH", "C:\\WORK\\", "C:\\WORK"},
      {"C:\\WORK\\", "C:\\BENCH", "C:\\WORK\\", "C:\\WORK"},
      {"C:\\WORK\\\\", "C:\\BENCH", "C:\\WORK\\\\", "C:\\WORK"},  // only the last "\" goes
      {"\\WORK", "C:\\BENCH", "\\WORK\\", "C:\\WORK"},
      {"D:\\SUB", "C:\\BENCH", "D:\\SUB\\", "D:\\SUB"},
      // Enter alone keeps everything.
      {"", "C:\\BENCH", "OLD\\", "C:\\BENCH"},
      {"", "C:\\WORK", "OLD\\", "C:\\WORK"},
      // "\" names the root and changes nothing.
      {"\\", "C:\\WORK", "\\", "C:\\WORK"},
      // A refused change leaves directory and drive; the path is stored.
      {"C:\\NOPE", "C:\\WORK", "C:\\NOPE\\", "C:\\WORK"},
      {"E:\\SFL", "C:\\WORK", "E:\\SFL\\", "C:\\WORK"},
  };
  for (const Case& c : cases) {
    testing::Rig rig;
    for (const char* dir : {"BENCH/SFL/keep", "WORK/keep", "D/SUB/SFL/keep"}) rig.WriteFile(dir, "");
    static_cast<HostFileSystem&>(*rig.host_files).MapDrive('D', rig.dir.path() + "/D");
    FileSystem& files = rig.app.rt.os.files;
    files.ChangeDir("D:\\SUB");
    files.ChangeDir("C:\\BENCH");
    rig.app.start.StartDir = files.CurrentDir();
    files.ChangeDir(c.current_before);
    if (c.current_before[0] == 'D') files.ChangeDrive('D');
    rig.app.Config.SetConfigValue(kRowPath, "OLD\\");
    rig.keyboard.TypeLine(c.entry);
    PathChange(rig.app);
    EXPECT_EQ(rig.app.Config.ConfigValue(kRowPath), c.path) << c.entry;
    EXPECT_EQ(files.CurrentDir(), c.current) << c.entry;
  }
}

const std::string kBenchConfig = std::string(kConfigHeader) +
                                 "\r\nPC$=I;\r\nCOM_PORT=1;\r\nINDIVIDUAL_DATA_FILE=;\r\n"
                                 "INDIVIDUAL_DATA_START_PAGE=100;\r\nCOM_SPEED= 115200 bps;\r\nAPP_PRG=APP.SFL;\r\n"
                                 "BO$=48;\r\nPATH$=SFL;\r\nFLASH WRITING LAST ADDRESS=1FFFF;\r\nID=;\r\nEND\r\n";

// The whole program, started with -K in C:\BENCH on a configuration whose
// data path is SFL (the image is C:\BENCH\SFL\APP.SFL): the paths entered
// with F6, one after the other, then F1. The write finds the image, and the
// saved path is the last one entered.
TEST(PathChange, AfterF6TheWriteFindsTheImageTheStatusLineNames) {
  struct Case {
    std::vector<std::string> entries;
    const char* saved;
    bool relative;  // the status line then names the image's own place
  } cases[] = {
      {{""}, "PATH$=SFL\\;", true},
      {{"C:\\BENCH\\SFL"}, "PATH$=C:\\BENCH\\SFL\\;", false},
      {{"C:\\BENCH\\SFL", ""}, "PATH$=C:\\BENCH\\SFL\\;", false},
  };
  for (const Case& c : cases) {
    std::string name;
    for (const std::string& e : c.entries) name += "[" + e + "] ";
    testing::Rig rig{"-K", {}, 1e-5};
    target::VirtualTarget board{rig.clock, rig.ports.port(1)};
    rig.WriteFile("BENCH/BENCH.CFG", kBenchConfig);
    rig.WriteFile("WORK/keep", "");
    std::string sfl;
    PageBytes bytes;
    for (int i = 0; i < 128; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 3);
    sfl += FormatPageLine(0, bytes) + "\r\n";
    rig.WriteFile("BENCH/SFL/APP.SFL", sfl);
    rig.app.rt.os.files.ChangeDir("C:\\BENCH");
    rig.keyboard.TypeLine("1");  // the start menu: BENCH.CFG
    double t = 3;
    for (const std::string& e : c.entries) {
      rig.keyboard.At(t, keys::F(6));
      rig.keyboard.TypeLine(e, 0.05);
      t += 1;
    }
    std::string status;
    rig.clock.Schedule(t - 0.2, [&] { status = rig.display.Row(11); });
    rig.keyboard.At(t, keys::F(1));
    rig.keyboard.At(t + 5, "x");  // answers " Press any key !! "
    rig.keyboard.At(t + 6, keys::kEsc);
    ASSERT_TRUE(rig.Run()) << name;
    const auto lines = rig.Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), " The writing of flash ROM completed."), 1)
        << name << rig.display.Text();
    EXPECT_EQ(board.board().flash().Page(0)[7], 21) << name;
    if (c.relative) EXPECT_EQ(status, "  APP_PRG File = C:\\BENCH\\SFL\\APP.SFL") << name;
    EXPECT_NE(rig.ReadFile("BENCH/BENCH.CFG").find(std::string(c.saved) + "\r\n"), std::string::npos) << name;
  }
}

}  // namespace
}  // namespace gx5t
