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
TEST(PathChange, StoresTheEntryAndMakesTheDirectoryItNamesCurrent) {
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
      {"D:\\", "C:\\BENCH", "D:\\", "D:\\"},
      {"D:", "C:\\BENCH", "D:\\", "D:\\"},
      // Below the start directory, whatever directory is current: the
      // path is not taken below the current one.
      {"SFL", "C:\\BENCH", "SFL\\", "C:\\BENCH\\SFL"},
      {"SFL\\", "C:\\WORK", "SFL\\", "C:\\BENCH\\SFL"},
      {"SFL", "C:\\BENCH\\SFL", "SFL\\", "C:\\BENCH\\SFL"},
      {"..\\WORK", "D:\\SUB", "..\\WORK\\", "C:\\WORK"},
      // Below the current directory of D, which stays: D becomes current.
      {"D:SFL", "C:\\BENCH", "D:SFL\\", "D:\\SUB"},
      // Enter alone keeps everything.
      {"", "C:\\BENCH", "OLD\\", "C:\\BENCH"},
      {"", "C:\\WORK", "OLD\\", "C:\\WORK"},
      // "\" names the root and changes nothing.
      {"\\", "C:\\WORK", "\\", "C:\\WORK"},
      // A refused change leaves directory and drive; the path is stored.
      {"C:\\NOPE", "C:\\WORK", "C:\\NOPE\\", "C:\\WORK"},
      {"E:\\SFL", "C:\\WORK", "E:\\SFL\\", "C:\\WORK"},
      {"NOPE", "C:\\WORK", "NOPE\\", "C:\\WORK"},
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

std::string BenchConfig(const std::string& path) {
  return std::string(kConfigHeader) +
         "\r\nPC$=I;\r\nCOM_PORT=1;\r\nINDIVIDUAL_DATA_FILE=;\r\nINDIVIDUAL_DATA_START_PAGE=100;\r\n"
         "COM_SPEED= 115200 bps;\r\nAPP_PRG=APP.SFL;\r\nBO$=48;\r\nPATH$=" +
         path + ";\r\nFLASH WRITING LAST ADDRESS=1FFFF;\r\nID=;\r\nEND\r\n";
}

// The whole program, started with -K in C:\BENCH, the image in
// C:\BENCH\SFL\APP.SFL: the paths entered with F6, one after the other,
// then F1, and the answer to the path dialogue when the image's directory
// is not found. The write finds the image, the status line names it, and
// the saved path is the last one entered with F6.
TEST(PathChange, TheWriteFindsTheImageTheStatusLineNames) {
  struct Case {
    const char* configured;
    std::vector<std::string> entries;
    const char* dialogue;  // the answer to "No PATH !!", nullptr when it does not come
    const char* saved;
    const char* status;  // the status line before F1, nullptr for an absolute path
  } cases[] = {
      {"SFL", {""}, nullptr, "PATH$=SFL\\;", "C:\\BENCH\\SFL\\APP.SFL"},
      {"SFL", {"SFL"}, nullptr, "PATH$=SFL\\;", "C:\\BENCH\\SFL\\APP.SFL"},
      {"SFL", {"C:\\WORK", "SFL"}, nullptr, "PATH$=SFL\\;", "C:\\BENCH\\SFL\\APP.SFL"},
      {"SFL", {"SFL", "SFL\\"}, nullptr, "PATH$=SFL\\;", "C:\\BENCH\\SFL\\APP.SFL"},
      {"", {"SFL"}, nullptr, "PATH$=SFL\\;", "C:\\BENCH\\SFL\\APP.SFL"},
      {"SFL", {"C:\\BENCH\\SFL"}, nullptr, "PATH$=C:\\BENCH\\SFL\\;", nullptr},
      {"SFL", {"C:\\BENCH\\SFL", ""}, nullptr, "PATH$=C:\\BENCH\\SFL\\;", nullptr},
      // The dialogue changes the path for the run; nothing is saved.
      {"NODIR", {}, "SFL", "PATH$=NODIR;", "C:\\BENCH\\NODIR\\APP.SFL"},
      {"NODIR", {"C:\\WORK", "NODIR"}, "SFL", "PATH$=NODIR\\;", "C:\\BENCH\\NODIR\\APP.SFL"},
  };
  for (const Case& c : cases) {
    std::string name = std::string(c.configured) + ": ";
    for (const std::string& e : c.entries) name += "[" + e + "] ";
    testing::Rig rig{"-K", {}, 1e-5};
    target::VirtualTarget board{rig.clock, rig.ports.port(1)};
    rig.WriteFile("BENCH/BENCH.CFG", BenchConfig(c.configured));
    rig.WriteFile("WORK/keep", "");
    PageBytes bytes;
    for (int i = 0; i < 128; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i * 3);
    rig.WriteFile("BENCH/SFL/APP.SFL", FormatPageLine(0, bytes) + "\r\n");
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
    if (c.dialogue) rig.keyboard.TypeLine(c.dialogue, 0.5);
    rig.keyboard.At(t + 8, "x");  // answers " Press any key !! "
    rig.keyboard.At(t + 9, keys::kEsc);
    if (!rig.Run()) {
      ADD_FAILURE() << name << "the keys ran out:\n" << rig.display.Text();
      continue;
    }
    const auto lines = rig.Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), " The writing of flash ROM completed."), 1)
        << name << rig.display.Text();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "  No PATH !!"), c.dialogue ? 1 : 0) << name;
    EXPECT_EQ(board.board().flash().Page(0)[7], 21) << name;
    if (c.status) {
      EXPECT_EQ(status, std::string("  APP_PRG File = ") + c.status) << name;
    }
    EXPECT_NE(rig.ReadFile("BENCH/BENCH.CFG").find(std::string(c.saved) + "\r\n"), std::string::npos) << name;
  }
}

}  // namespace
}  // namespace gx5t
