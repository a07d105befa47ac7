#include "program/file_utility_menu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "config/config_file.h"
#include "image/image_fixtures.h"
#include "platform/faulty_files.h"
#include "support/test_rig.h"
#include "program/error_table.h"

namespace gx5t {
namespace {

using testing::Ihex;
using testing::PageWith;
using testing::Seq;

int OpenDescriptors() {
  return static_cast<int>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                        std::filesystem::directory_iterator()));
}

bool Shown(const std::vector<std::string>& lines, const std::string& text) {
  return std::find(lines.begin(), lines.end(), text) != lines.end();
}
int CountShown(const std::vector<std::string>& lines, const std::string& text) {
  return static_cast<int>(std::count(lines.begin(), lines.end(), text));
}

const std::string kHex = "Made by hand\r\n" + Ihex(0, 0, Seq(1, 16)) + "\r\n" + Ihex(0x80, 0, {0xAB}) + "\r\n:00000001FF\r\n";
const std::string kData = "// site data\r\nunsigned char x;\r\nBYTE _ROM D[] = { // 0x0E000\r\n0x01, 0x02};\r\n";

// A file system whose reads take virtual time, as a slow disk's do.
class SlowFiles : public FileSystem {
 public:
  explicit SlowFiles(FileSystem& inner) : inner_(inner) {}
  void SetClock(VirtualClock& clock) { clock_ = &clock; }
  std::unique_ptr<TextFile> OpenRead(const std::string& p) override {
    return std::make_unique<SlowFile>(inner_.OpenRead(p), *clock_);
  }
  std::unique_ptr<TextFile> Create(const std::string& p) override { return inner_.Create(p); }
  std::unique_ptr<TextFile> CreateReplacing(const std::string& p) override { return inner_.CreateReplacing(p); }
  bool Exists(const std::string& p) override { return inner_.Exists(p); }
  void CheckOutput(const std::string& o, const std::vector<std::string>& i) override { inner_.CheckOutput(o, i); }
  std::string CurrentDir() override { return inner_.CurrentDir(); }
  void ChangeDir(const std::string& p) override { inner_.ChangeDir(p); }
  void ChangeDrive(char d) override { inner_.ChangeDrive(d); }
  std::vector<std::string> List(const std::string& p) override { return inner_.List(p); }

 private:
  struct SlowFile : TextFile {
    SlowFile(std::unique_ptr<TextFile> f, VirtualClock& c) : file(std::move(f)), clock(c) {}
    bool AtEnd() override { return file->AtEnd(); }
    std::string ReadLine() override {
      clock.AdvanceTo(clock.Now() + 0.01);
      return file->ReadLine();
    }
    void TapReads(ReadTap tap) override { file->TapReads(std::move(tap)); }
    void WriteLine(std::string_view line) override { file->WriteLine(line); }
    void Write(std::string_view text) override { file->Write(text); }
    std::string ReadBack(std::uint64_t offset, std::size_t size) override { return file->ReadBack(offset, size); }
    void Overwrite(std::uint64_t offset, std::string_view text) override { file->Overwrite(offset, text); }
    void Close() override { file->Close(); }
    void Abandon() override { file->Abandon(); }
    std::unique_ptr<TextFile> file;
    VirtualClock& clock;
  };
  FileSystem& inner_;
  VirtualClock* clock_ = nullptr;
};

// An App over the virtual seams and a test drive C:, with the file system
// wrapped as a test needs.
template <class Wrapper>
struct WrappedRig {
  WrappedRig()
      : keyboard(clock),
        ports(clock),
        host(testing::MakeTestFiles(dir.path())),
        files(*host),
        app(Platform{clock, keyboard, display, files, ports}, "-K") {}
  testing::TempDir dir;
  VirtualClock clock{1e-5};
  VirtualKeyboard keyboard;
  VirtualDisplay display;
  VirtualSerialPorts ports;
  std::unique_ptr<FileSystem> host;
  Wrapper files;
  App app;
};

void Configure(App& app) {
  app.Config.SetKeys();
  app.Config.SetConfigValue(kRowPath, "SFL");
  app.Config.SetConfigValue(kRowIndividualDataStartPage, "1C0");
  app.Config.SetConfigValue(kRowAppPrg, "APP.SFL");
  app.Config.SetConfigValue(kRowIndividualDataFile, "ID.SFL");
  app.rt.events.BindEndKey(keys::kEsc);
  InstallErrorTable(app);
  app.rt.MenuReady = true;
}

class FileUtilityMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Configure(rig.app);
    rig.WriteFile("SFL/PROG.HEX", kHex);
    rig.WriteFile("SFL/other.hex", ":00000001FF\r\n");
    rig.WriteFile("SFL/DATA.C", kData);
    rig.WriteFile("SFL/NOTES.TXT", "");
  }
  // Runs the menu; true when it returned by itself.
  bool RunMenu() {
    bool returned = false;
    rig.RunPart([&] {
      FileUtilityMenu(rig.app);
      returned = true;
    });
    return returned;
  }
  testing::Rig rig;
};

TEST_F(FileUtilityMenuTest, KeyOneConvertsHexIntoTheApplicationImage) {
  rig.keyboard.Type("1");
  rig.keyboard.TypeLine("prog");  // PROG.HEX, found whatever the case
  rig.keyboard.TypeLine("new");
  ASSERT_TRUE(RunMenu());
  EXPECT_EQ(rig.ReadFile("SFL/new.SFL"),
            "MADE BY HAND\r\n" + PageWith(0, {{0, Seq(1, 16)}}) + "\r\n" + PageWith(1, {{0, {0xAB}}}) + "\r\n");
  EXPECT_EQ(rig.app.Config.ConfigValue(kRowAppPrg), "new.SFL");
  EXPECT_EQ(rig.app.Config.ConfigValue(kRowIndividualDataFile), "ID.SFL");
  EXPECT_EQ(rig.app.rt.os.files.CurrentDir(), "C:\\");
  const auto lines = rig.display.Transcript();
  EXPECT_EQ(rig.display.Row(1), "");  // the menu begins with an empty line
  const std::vector<std::string> expected = {
      " The file utility menu.",
      " 1: It changes HEX file into the SFL file for the writing.",
      " 2: It changes individual C file into the SFL form file for the writing.",
      "It changes Intel file into the SFL file format.",
      "other.hex     PROG.HEX",
      " Please, type in Intel or Motorola File name? prog",
      " Please, type in SFL File name? new",
      "MADE BY HAND",
  };
  EXPECT_EQ(lines, expected);
}

TEST_F(FileUtilityMenuTest, KeyTwoConvertsCDataIntoTheIndividualDataImage) {
  rig.keyboard.Type("2");
  rig.keyboard.TypeLine("data");
  rig.keyboard.TypeLine("ab");  // shorter than four characters: the extension is appended
  ASSERT_TRUE(RunMenu());
  EXPECT_EQ(rig.ReadFile("SFL/ab.SFL"), "// SITE DATA\r\nBYTE _ROM D[] = { // 0X0E000\r\n+01C0:0102" +
                                            std::string(252, 'F') + "\r\n");
  EXPECT_EQ(rig.app.Config.ConfigValue(kRowIndividualDataFile), "ab.SFL");
  EXPECT_EQ(rig.app.Config.ConfigValue(kRowAppPrg), "APP.SFL");
  EXPECT_EQ(rig.app.rt.os.files.CurrentDir(), "C:\\");
  const auto lines = rig.display.Transcript();
  EXPECT_TRUE(Shown(lines, "DATA.C")) << ::testing::PrintToString(lines);
  EXPECT_TRUE(Shown(lines, " Type C DATA file name.? data"));
  EXPECT_TRUE(Shown(lines, " Please, type in SFL File name? ab"));
  EXPECT_TRUE(Shown(lines, "// SITE DATA"));
  EXPECT_TRUE(Shown(lines, "BYTE _ROM D[] = { // 0X0E000"));
  EXPECT_FALSE(Shown(lines, "It changes Intel file into the SFL file format."));
}

TEST_F(FileUtilityMenuTest, AnyOtherKeyReturnsAtOnceAndKeysTypedBeforeAreDropped) {
  for (const std::string& key : {std::string("X"), keys::F(1), std::string("\r")}) {
    rig.keyboard.At(rig.clock.Now(), "1");  // waiting before the menu is shown
    rig.keyboard.Type(key, 0.5);
    ASSERT_TRUE(RunMenu());
    const auto lines = rig.display.Transcript();
    EXPECT_EQ(lines.back(), " 2: It changes individual C file into the SFL form file for the writing.");
    EXPECT_FALSE(Shown(lines, "It changes Intel file into the SFL file format."));
  }
  EXPECT_TRUE(rig.keyboard.Spent());
}

// The screen rows joined, for a message that wraps onto a second row.
std::string Joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& line : lines) all += line;
  return all;
}

// The names in a host directory, hidden ones (a temporary output) included.
std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

const std::string kPrevious = "+0000:" + std::string(256, '0') + "\r\n";  // the image a failed conversion must keep

// A failure inside a conversion fails the whole conversion once; the files
// are closed, the directory is left again, and the SFL file of that name is
// the one that was there before, byte for byte: no partial image is left.
TEST(FileUtilityFailures, ADiskFullDuringTheConversionIsReportedOnceAndKeepsThePreviousImage) {
  WrappedRig<FaultyFileSystem> rig;
  Configure(rig.app);
  std::string hex;
  for (int r = 0; r < 64; ++r) hex += Ihex(static_cast<std::uint16_t>(16 * r), 0, Seq(r, 16)) + "\r\n";
  rig.dir.Write("SFL/BIG.HEX", hex);
  rig.dir.Write("SFL/OUT.SFL", kPrevious);
  rig.files.FailWritesAfter(2, kDiskFull);
  const int descriptors = OpenDescriptors();
  rig.keyboard.Type("1");
  rig.keyboard.TypeLine("BIG");
  rig.keyboard.TypeLine("OUT");
  FileUtilityMenu(rig.app);
  EXPECT_EQ(OpenDescriptors(), descriptors);
  const auto lines = rig.display.Transcript();
  EXPECT_EQ(CountShown(lines, " Err CODE =  61"), 1) << ::testing::PrintToString(lines);
  EXPECT_EQ(CountShown(lines, "  No Memory !!"), 1);
  EXPECT_EQ(rig.display.bells(), 2);
  EXPECT_EQ(rig.app.Config.ConfigValue(kRowAppPrg), "OUT.SFL");
  EXPECT_EQ(rig.app.rt.os.files.CurrentDir(), "C:\\");
  EXPECT_EQ(rig.dir.Read("SFL/OUT.SFL"), kPrevious);
  EXPECT_EQ(Entries(rig.dir.path() + "/SFL"), (std::vector<std::string>{"BIG.HEX", "OUT.SFL"}));
}

// The second table overflows: the first table's page line is not left
// behind as an image that a write would then report as complete.
TEST(FileUtilityFailures, ATableOfMoreThan128LiteralsIsAnErrorOfTheWholeConversion) {
  testing::Rig rig;
  Configure(rig.app);
  std::string table = "BYTE _ROM T[] = { // 0x0E000\r\n0x01};\r\nBYTE _ROM U[] = { // 0x0E080\r\n";
  for (int i = 0; i < 130; ++i) table += "0x00,";
  rig.WriteFile("SFL/T.C", "// first\r\n" + table + "};\r\n");
  rig.WriteFile("SFL/T.SFL", kPrevious);
  const int descriptors = OpenDescriptors();
  rig.keyboard.Type("2");
  rig.keyboard.TypeLine("T");
  rig.keyboard.TypeLine("T");
  rig.keyboard.Type("Q");  // answers the trap's key question
  rig.RunPart([&] { FileUtilityMenu(rig.app); });
  EXPECT_EQ(OpenDescriptors(), descriptors);
  const auto lines = rig.display.Transcript();
  EXPECT_EQ(CountShown(lines, " Err CODE =  9"), 1) << ::testing::PrintToString(lines);
  EXPECT_NE(Joined(lines).find("  T.C line 5: more than 128 byte literals in the table of page 01C1: \"0x00,0x00,"),
            std::string::npos)
      << ::testing::PrintToString(lines);
  EXPECT_EQ(CountShown(lines, "  ??? Error."), 1);
  EXPECT_EQ(rig.app.Config.ConfigValue(kRowIndividualDataFile), "T.SFL");
  EXPECT_EQ(rig.app.rt.os.files.CurrentDir(), "C:\\");
  EXPECT_EQ(rig.ReadFile("SFL/T.SFL"), kPrevious);
  EXPECT_EQ(Entries(rig.dir.path() + "/SFL"), (std::vector<std::string>{"T.C", "T.SFL"}));
}

// A record that fails its check ends the conversion with a line naming the
// file, the line number and the line; no SFL file is made.
TEST(FileUtilityFailures, ARecordThatFailsItsCheckIsNamedAndNothingIsWritten) {
  struct Case {
    const char* name;
    std::string hex;
    const char* message;
  } cases[] = {
      {"a corrupted checksum", kHex.substr(0, kHex.rfind("\r\n:0100")) + "\r\n:01008000AB00\r\n",
       "  PROG.Hex line 3: checksum 00, the record needs D4: \":01008000AB00\""},
      {"a record cut short", "Made by hand\r\n" + Ihex(0, 0, Seq(1, 16)).substr(0, 31) + "\r\n",
       "  PROG.Hex line 2: the count says 16 data bytes, the record holds 10: \":100000000102030405060708090A0B\""},
      {"data beyond page FFFF", ":020000040100F9\r\n" + Ihex(0, 0, {1}) + "\r\n",
       "  PROG.Hex line 2: data at address 1000000 lies beyond page FFFF: \":01000000"},
  };
  for (const Case& c : cases) {
    testing::Rig rig;
    Configure(rig.app);
    rig.WriteFile("SFL/PROG.HEX", c.hex);
    rig.keyboard.Type("1");
    rig.keyboard.TypeLine("PROG");
    rig.keyboard.TypeLine("NEW");
    rig.keyboard.Type("Q");  // answers the trap's key question
    rig.RunPart([&] { FileUtilityMenu(rig.app); });
    const auto lines = rig.display.Transcript();
    EXPECT_NE(Joined(lines).find(c.message), std::string::npos) << c.name << ::testing::PrintToString(lines);
    EXPECT_EQ(CountShown(lines, "  ??? Error."), 1) << c.name;
    EXPECT_EQ(Entries(rig.dir.path() + "/SFL"), (std::vector<std::string>{"PROG.HEX"})) << c.name;
    EXPECT_EQ(rig.app.rt.os.files.CurrentDir(), "C:\\") << c.name;
  }
}

// Inputs the converter refuses as a whole, and an output that would
// replace the input: the failure names the reason, and the SFL file of
// that name (or the input) stays byte for byte.
TEST(FileUtilityFailures, ARefusedInputKeepsThePreviousImage) {
  struct Case {
    const char* name;
    std::string hex;
    bool link;           // OUT.SFL is a link to PROG.HEX
    const char* message;
  } cases[] = {
      {"an unknown record type", kHex.substr(0, kHex.rfind(":00000001FF")) + Ihex(0, 0x06, {1}) + "\r\n", false,
       "  PROG.Hex line 4: record type 06 is not one of Intel HEX (00 to 05): \":01000006"},
      {"an empty file", "", false, "  PROG.Hex: no page to write: the file holds no data record"},
      {"text only", "text\r\n\r\n", false, "  PROG.Hex: no page to write: the file holds no data record"},
      {"NUL bytes", std::string(300, '\0'), false, "  PROG.Hex: no page to write: the file holds no data record"},
      {"the output a link to the input", kHex, true,
       "  OUT.SFL is the same file as PROG.Hex, which this run reads"},
  };
  for (const Case& c : cases) {
    testing::Rig rig;
    Configure(rig.app);
    rig.WriteFile("SFL/PROG.HEX", c.hex);
    if (c.link) {
      std::filesystem::create_symlink("PROG.HEX", rig.dir.path() + "/SFL/OUT.SFL");
    } else {
      rig.WriteFile("SFL/OUT.SFL", kPrevious);
    }
    rig.keyboard.Type("1");
    rig.keyboard.TypeLine("PROG");
    rig.keyboard.TypeLine("OUT");
    rig.keyboard.Type("Q");  // answers the trap's key question
    rig.RunPart([&] { FileUtilityMenu(rig.app); });
    const auto lines = rig.display.Transcript();
    EXPECT_NE(Joined(lines).find(c.message), std::string::npos) << c.name << ::testing::PrintToString(lines);
    EXPECT_EQ(rig.ReadFile("SFL/PROG.HEX"), c.hex) << c.name;
    if (!c.link) {
      EXPECT_EQ(rig.ReadFile("SFL/OUT.SFL"), kPrevious) << c.name;
    }
    EXPECT_EQ(Entries(rig.dir.path() + "/SFL"), (std::vector<std::string>{"OUT.SFL", "PROG.HEX"})) << c.name;
  }
}

// A warning is shown under the conversion and stays until a key is
// pressed; the image is made all the same.
TEST(FileUtilityWarnings, BytesGivenTwiceAreNamedAndTheImageIsMade) {
  testing::Rig rig;
  Configure(rig.app);
  rig.WriteFile("SFL/PROG.HEX", Ihex(0, 0, {1, 2}) + "\r\n" + Ihex(0x80, 0, {3}) + "\r\n" + Ihex(1, 0, {9}) + "\r\n");
  rig.keyboard.Type("1");
  rig.keyboard.TypeLine("PROG");
  rig.keyboard.TypeLine("OUT");
  bool returned = false;
  rig.RunPart([&] {
    FileUtilityMenu(rig.app);
    rig.app.rt.console.LetTheOperatorSee();  // as the redraw of the main menu does
    returned = true;
  });
  EXPECT_FALSE(returned) << "the warning did not wait for a key";
  const auto lines = rig.display.Transcript();
  EXPECT_NE(Joined(lines).find("Warning: PROG.Hex line 3: 1 byte given again with another value, the first at "
                                "address 1; the later values are kept"),
            std::string::npos)
      << ::testing::PrintToString(lines);
  EXPECT_NE(Joined(lines).find("Warning: PROG.Hex line 3: no end-of-file record: the file may be cut short"),
            std::string::npos);
  EXPECT_EQ(rig.ReadFile("SFL/OUT.SFL"), PageWith(0, {{0, {1, 9}}}) + "\r\n" + PageWith(1, {{0, {3}}}) + "\r\n");
}

// The output is written a block at a time: a page the input returns to
// after many others is read back from the file and rewritten in place.
TEST(FileUtilityConversion, APageReturnedToAfterMuchOutputIsMergedInTheFile) {
  testing::Rig rig;
  Configure(rig.app);
  rig.app.Config.SetConfigValue(kRowIndividualDataStartPage, "FFFF");
  std::string hex = Ihex(0, 0, {1}) + "\r\n";
  std::vector<std::string> pages = {PageWith(0, {{0, {1, 2}}, {127, {3}}})};
  for (std::uint16_t page = 1; page < 3000; ++page) {
    const std::uint32_t address = std::uint32_t{page} * kPageSize;
    if (address % 0x10000 == 0) hex += Ihex(0, 4, {0, static_cast<std::uint8_t>(address >> 16)}) + "\r\n";
    hex += Ihex(static_cast<std::uint16_t>(address), 0, {static_cast<std::uint8_t>(page % 250)}) + "\r\n";
    pages.push_back(PageWith(page, {{0, {static_cast<std::uint8_t>(page % 250)}}}));
  }
  hex += ":020000040000FA\r\n" + Ihex(1, 0, {2}) + "\r\n" + Ihex(127, 0, {3}) + "\r\n:00000001FF\r\n";
  rig.WriteFile("SFL/BIG.HEX", hex);
  rig.keyboard.Type("1");
  rig.keyboard.TypeLine("BIG");
  rig.keyboard.TypeLine("OUT");
  rig.RunPart([&] { FileUtilityMenu(rig.app); });
  std::string expected;
  for (const std::string& page : pages) expected += page + "\r\n";
  ASSERT_GT(expected.size(), std::size_t{1} << 19);  // well past one block
  EXPECT_TRUE(rig.ReadFile("SFL/OUT.SFL") == expected);
}

TEST(FileUtilityFailures, TheEndKeyEndsTheProgramInTheMiddleOfAConversionWithTheFilesClosed) {
  WrappedRig<SlowFiles> rig;
  rig.files.SetClock(rig.clock);
  Configure(rig.app);
  std::string hex;
  for (int r = 0; r < 200; ++r) hex += Ihex(static_cast<std::uint16_t>(16 * r), 0, Seq(r, 16)) + "\r\n";
  rig.dir.Write("SFL/BIG.HEX", hex);
  rig.dir.Write("SFL/OUT.SFL", kPrevious);
  const int descriptors = OpenDescriptors();
  rig.keyboard.Type("1");
  rig.keyboard.TypeLine("BIG");
  rig.keyboard.TypeLine("OUT");
  rig.keyboard.Type(keys::kEsc, 0.5);  // some 50 lines into the input
  const double start = rig.clock.Now();
  EXPECT_THROW(FileUtilityMenu(rig.app), EndProgram);
  EXPECT_EQ(OpenDescriptors(), descriptors);
  // Each line read takes 10 ms: the end came in the middle of the input.
  EXPECT_GT(rig.clock.Now() - start, 0.2);
  EXPECT_LT(rig.clock.Now() - start, 1.5);
  EXPECT_EQ(rig.dir.Read("SFL/OUT.SFL"), kPrevious);  // the conversion did not finish: the old image stays
  EXPECT_EQ(Entries(rig.dir.path() + "/SFL"), (std::vector<std::string>{"BIG.HEX", "OUT.SFL"}));
}

}  // namespace
}  // namespace gx5t

namespace gx5t {
namespace {

std::string Config(const std::string& eol) {
  std::string text = std::string(kConfigHeader) + eol;
  for (const char* line : {"PC$=I;", "COM_PORT=1;", "INDIVIDUAL_DATA_FILE=ID.SFL;", "INDIVIDUAL_DATA_START_PAGE=1C0;",
                           "COM_SPEED= 9600 BPS;", "APP_PRG=APP.SFL;", "BO$=96;", "PATH$=SFL\\;",
                           "FLASH WRITING LAST ADDRESS=1FFFF;", "ID=;", "END"})
    text += line + eol;
  return text;
}

// F5 in the running program: the menu, the conversion, and the save of the
// configuration with the name the converter set.
TEST(F5, ConvertsAndSavesTheConfigurationWithTheNewName) {
  testing::Rig rig("-K", {}, 1e-5);
  rig.WriteFile("DEMO.CFG", Config("\r\n"));
  rig.WriteFile("SFL/PROG.HEX", kHex);
  rig.keyboard.TypeLine("1");  // start menu: the only configuration
  rig.keyboard.At(3, keys::F(5));
  rig.keyboard.Type("1");
  rig.keyboard.TypeLine("PROG");
  rig.keyboard.TypeLine("NEW");
  rig.keyboard.At(6, keys::kEsc);
  ASSERT_TRUE(rig.Run());
  EXPECT_EQ(rig.ReadFile("SFL/NEW.SFL"),
            "MADE BY HAND\r\n" + PageWith(0, {{0, Seq(1, 16)}}) + "\r\n" + PageWith(1, {{0, {0xAB}}}) + "\r\n");
  const std::string saved = rig.ReadFile("DEMO.CFG");
  EXPECT_NE(saved.find("\r\nAPP_PRG=NEW.SFL;\r\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("\r\nINDIVIDUAL_DATA_FILE=ID.SFL;\r\n"), std::string::npos) << saved;
  EXPECT_NE(rig.display.Text().find("NEW.SFL"), std::string::npos) << rig.display.Text();  // the menu redrawn
  EXPECT_EQ(rig.app.rt.os.files.CurrentDir(), "C:\\");
}

// The data path SFL lies below the start directory: F5 converts there also
// after F6 has made that directory current, or another one before it.
TEST(F5, ConvertsInTheDataDirectoryAfterF6) {
  for (const std::vector<std::string>& entries :
       {std::vector<std::string>{"SFL"}, {"C:\\WORK", "SFL"}, {"C:\\SFL"}, {"\\SFL\\"}}) {
    testing::Rig rig("-K", {}, 1e-5);
    rig.WriteFile("DEMO.CFG", Config("\r\n"));
    rig.WriteFile("SFL/PROG.HEX", kHex);
    rig.WriteFile("WORK/keep", "");
    rig.keyboard.TypeLine("1");
    double t = 3;
    for (const std::string& e : entries) {
      rig.keyboard.At(t, keys::F(6));
      rig.keyboard.TypeLine(e);
      t += 1;
    }
    rig.keyboard.At(t, keys::F(5));
    rig.keyboard.Type("1");
    rig.keyboard.TypeLine("PROG");
    rig.keyboard.TypeLine("NEW");
    rig.keyboard.At(t + 3, keys::kEsc);
    ASSERT_TRUE(rig.Run()) << entries.back();
    EXPECT_EQ(rig.ReadFile("SFL/NEW.SFL"),
              "MADE BY HAND\r\n" + PageWith(0, {{0, Seq(1, 16)}}) + "\r\n" + PageWith(1, {{0, {0xAB}}}) + "\r\n")
        << entries.back() << rig.display.Text();
  }
}

TEST(F5, AnyOtherKeyStillSavesTheConfiguration) {
  testing::Rig rig("-K", {}, 1e-5);
  rig.WriteFile("DEMO.CFG", Config("\n"));  // saved again, it gets CR LF line ends
  rig.keyboard.TypeLine("1");
  rig.keyboard.At(3, keys::F(5));
  rig.keyboard.Type("9");
  rig.keyboard.At(6, keys::kEsc);
  ASSERT_TRUE(rig.Run());
  EXPECT_EQ(rig.ReadFile("DEMO.CFG"), Config("\r\n"));
}

}  // namespace
}  // namespace gx5t
