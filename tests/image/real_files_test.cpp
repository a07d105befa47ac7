// Converts files that other tools wrote (the Arduino bootloaders Debian
// ships, Intel HEX from sdcc and srec_cat, S-records from objcopy and
// srec_cat) and compares the page lines with the image that independent
// readers load: python3-intelhex and srec_cat. Files spoilt as a download
// or a disk spoils them are refused by those readers and by the converter.
// Each test skips, saying which, when a tool is missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iostream>
#include <fstream>
#include <map>
#include <sstream>

#include "image/hex_to_sfl.h"
#include "platform/failure.h"
#include "image_fixtures.h"
#include "support/test_files.h"

namespace gx5t {
namespace {

using Image = std::map<std::uint64_t, std::uint8_t>;
using testing::NonFfPages;

// Runs a shell command; its standard output, or nullopt when it failed.
std::optional<std::string> Shell(const std::string& command) {
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string out;
  char buffer[65536];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  return pclose(pipe) == 0 ? std::optional(out) : std::nullopt;
}

bool Have(const std::string& tool) { return Shell("command -v " + tool + " >/dev/null 2>&1").has_value(); }

// A Python that can import intelhex (Debian's python3-intelhex installs
// into the system Python, which need not be first on the PATH).
std::string PythonWithIntelHex() {
  for (const char* python : {"/usr/bin/python3", "python3"})
    if (Shell(std::string(python) + " -c 'import intelhex' >/dev/null 2>&1")) return python;
  return "";
}

// The image python3-intelhex loads from an Intel HEX file; nullopt when
// it refuses the file (it refuses data given twice for one address).
std::optional<Image> ReadWithIntelHex(const std::string& python, const std::string& path) {
  const auto out = Shell(python + " -c 'import sys\nfrom intelhex import IntelHex\nih = IntelHex(sys.argv[1])\n"
                                  "for a in ih.addresses(): print(\"%X %X\" % (a, ih[a]))' " + path + " 2>/dev/null");
  if (!out) return std::nullopt;
  Image image;
  std::istringstream lines(*out);
  for (std::string a, b; lines >> a >> b;) image[std::stoull(a, nullptr, 16)] = static_cast<std::uint8_t>(std::stoul(b, nullptr, 16));
  return image;
}

// The image srec_cat loads (format "-intel" or "-motorola"; of data given
// twice for one address the last), read from its hex dump: "AAAAAAAA: "
// then 16 slots of three columns, blank where no byte.
Image ReadWithSrecCat(const std::string& path, const std::string& format) {
  const auto out = Shell("srec_cat -multiple " + path + " " + format + " -o - -hexdump 2>/dev/null");
  EXPECT_TRUE(out) << "srec_cat could not read " << path;
  Image image;
  std::istringstream lines(out.value_or(""));
  for (std::string line; std::getline(lines, line);) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const std::uint64_t row = std::stoull(line.substr(0, colon), nullptr, 16);
    for (std::size_t i = 0; i < 16; ++i) {
      const std::size_t at = colon + 2 + 3 * i;
      if (at + 2 > line.size() || line[at] == ' ' || line[at] == '#') continue;
      image[row + i] = static_cast<std::uint8_t>(std::stoul(line.substr(at, 2), nullptr, 16));
    }
  }
  return image;
}

std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// The page lines our converter writes for the file.
std::vector<std::string> ConvertedPages(const std::string& path, std::uint32_t start_page) {
  std::vector<std::string> pages;
  for (const std::string& line : testing::ConvertHex(ReadLines(path), start_page))
    if (!line.empty() && line[0] == '+') pages.push_back(line);
  return pages;
}

bool Ascending(const std::vector<std::string>& pages) {
  for (std::size_t i = 1; i < pages.size(); ++i)
    if (PageLineNumber(pages[i]) <= PageLineNumber(pages[i - 1])) return false;
  return true;
}

// Converts with all pages and with a start page that cuts the image in two.
// A source whose addresses ascend gives exactly the non-FF pages of the
// image, in order (then true). One that revisits pages (records in another
// order, data given twice) gives them in another order, each page once.
bool ExpectPagesOfImage(const std::string& path, const Image& image, const std::string& reader) {
  const auto all = NonFfPages(image, 0xFFFF);
  EXPECT_FALSE(all.empty()) << path;
  if (all.empty()) return false;
  bool exact = true;
  for (std::uint32_t start_page : {0xFFFFu, PageLineNumber(all[all.size() / 2])}) {
    const auto pages = ConvertedPages(path, start_page);
    const auto expected = NonFfPages(image, start_page);
    if (Ascending(pages)) {
      EXPECT_EQ(pages, expected) << path << " read by " << reader;
    } else {
      exact = false;
      auto sorted = pages;
      std::sort(sorted.begin(), sorted.end());
      EXPECT_EQ(sorted, expected) << path << " read by " << reader;
    }
  }
  return exact;
}

TEST(RealFiles, ArduinoBootloadersGiveThePagesTheReadersLoad) {
  if (!Have("dpkg")) GTEST_SKIP() << "dpkg is missing: the Arduino bootloaders cannot be found";
  const auto listing = Shell("dpkg -L arduino-core-avr 2>/dev/null | grep '\\.hex$'");
  if (!listing || listing->empty()) GTEST_SKIP() << "Debian package arduino-core-avr is not installed";
  const std::string python = PythonWithIntelHex();
  if (python.empty()) GTEST_SKIP() << "Debian package python3-intelhex is not installed";
  if (!Have("srec_cat")) GTEST_SKIP() << "srec_cat (Debian package srecord) is not installed";

  std::istringstream paths(*listing);
  int files = 0, exact = 0, read_by_intelhex = 0;
  for (std::string path; std::getline(paths, path); ++files) {
    if (const auto image = ReadWithIntelHex(python, path)) {
      ++read_by_intelhex;
      ExpectPagesOfImage(path, *image, "intelhex");
    }
    exact += ExpectPagesOfImage(path, ReadWithSrecCat(path, "-intel"), "srec_cat");
  }
  // Most of them ascend; the optiboot ones put a version word over their last page.
  EXPECT_GE(files, 15);
  EXPECT_GE(exact, files - 3);
  EXPECT_GE(read_by_intelhex, files - 3);
}

// sdcc writes its records area by area, so the addresses do not ascend and
// a page is visited more than once.
TEST(RealFiles, SdccIntelHexGivesTheImageTheReadersLoad) {
  if (!Have("sdcc")) GTEST_SKIP() << "sdcc (Debian package sdcc) is not installed";
  const std::string python = PythonWithIntelHex();
  if (python.empty()) GTEST_SKIP() << "Debian package python3-intelhex is not installed";
  if (!Have("srec_cat")) GTEST_SKIP() << "srec_cat (Debian package srecord) is not installed";

  testing::TempDir dir;
  std::string table;
  for (int i = 0; i < 700; ++i) table += std::to_string((i * 37 + 11) % 256) + (i % 16 == 15 ? ",\n" : ",");
  dir.Write("prog.c", "__code unsigned char table[700] = {\n" + table +
                          "};\nvolatile unsigned int sum;\n"
                          "void main(void) {\n  unsigned int i;\n"
                          "  for (i = 0; i < sizeof table; ++i) sum += table[i] ^ (i >> 3);\n  for (;;) {}\n}\n");
  ASSERT_TRUE(Shell("cd " + dir.path() + " && sdcc -mmcs51 prog.c >/dev/null 2>&1")) << "sdcc failed";
  const std::string path = dir.path() + "/prog.ihx";

  const auto by_intelhex = ReadWithIntelHex(python, path);
  ASSERT_TRUE(by_intelhex) << "intelhex could not read " << path;
  ASSERT_GT(by_intelhex->size(), 700u);
  int returns = 0;  // records that start below the end of the record before them
  std::uint64_t end = 0;
  for (const std::string& line : ReadLines(path)) {
    if (line.size() < 11 || line[0] != ':' || line.substr(7, 2) != "00") continue;
    const std::uint64_t at = std::stoull(line.substr(3, 4), nullptr, 16);
    returns += at < end;
    end = at + std::stoull(line.substr(1, 2), nullptr, 16);
  }
  EXPECT_GT(returns, 0) << "sdcc's records ascend now";
  ExpectPagesOfImage(path, *by_intelhex, "intelhex");
  ExpectPagesOfImage(path, ReadWithSrecCat(path, "-intel"), "srec_cat");
}

TEST(RealFiles, ObjcopySRecordsGiveThePagesSrecCatLoads) {
  if (!Have("objcopy")) GTEST_SKIP() << "objcopy (Debian package binutils) is not installed";
  if (!Have("srec_cat")) GTEST_SKIP() << "srec_cat (Debian package srecord) is not installed";

  testing::TempDir dir;
  // 48 KB of a real executable: code, zeros and the odd FF run.
  ASSERT_TRUE(Shell("head -c 49152 \"$(readlink -f \"$(command -v objcopy)\")\" > " + dir.path() + "/real.bin"));
  struct Case {
    const char* name;
    const char* options;
    char record;  // the data record type objcopy must have written
  } cases[] = {
      {"real.s19", "", '1'},
      {"real.s28", "--change-addresses 0x10000", '2'},
      {"real.s37", "--srec-forceS3 --change-addresses 0x7E0000", '3'},
      // Records of 250 bytes: each runs past the page after the one it starts in.
      {"long.s37", "--srec-forceS3 --srec-len 250 --change-addresses 0x7E0013", '3'},
  };
  for (const Case& c : cases) {
    const std::string path = dir.path() + "/" + c.name;
    ASSERT_TRUE(Shell("objcopy -I binary -O srec " + std::string(c.options) + " " + dir.path() + "/real.bin " + path));
    int data_records = 0;
    for (const std::string& line : ReadLines(path))
      if (line.size() > 1 && line[0] == 'S' && line[1] >= '1' && line[1] <= '3') {
        EXPECT_EQ(line[1], c.record) << c.name;
        ++data_records;
      }
    EXPECT_GT(data_records, 0) << c.name;
    EXPECT_TRUE(ExpectPagesOfImage(path, ReadWithSrecCat(path, "-motorola"), "srec_cat")) << c.name;
  }
}

}  // namespace
}  // namespace gx5t

namespace gx5t {
namespace {

// The 1-based number of the line the converter refuses, with the failure's
// code; 0 when it takes the whole file.
std::pair<int, int> RefusedLineOf(const std::string& path) {
  testing::SflLines out;
  HexToSflConverter converter(0xFFFF, out);
  int number = 0;
  try {
    for (const std::string& line : ReadLines(path)) {
      ++number;
      if (!converter.FeedLine(line)) break;
    }
    converter.Finish();
  } catch (const Failure& failure) {
    return {number, failure.code};
  }
  return {0, 0};
}

bool SrecCatTakes(const std::string& path, const std::string& format) {
  return Shell("srec_cat " + path + " " + format + " -o /dev/null -binary 2>/dev/null").has_value();
}

// 100 KB of a real executable (cmake, which every build has) from 0x8000
// on and 40 KB more from 0x30000 on, after a gap, in srec_cat's Intel HEX
// (an extended linear address record, type 04, before each 64 KB) and its
// S-records (S1 below 64 KB, S2 above): data past the 17 bits of segment
// addresses, the second piece of which starts at offset 0 of its 64 KB.
// The pages are the readers' image.
class SrecCatFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Have("srec_cat")) GTEST_SKIP() << "srec_cat (Debian package srecord) is not installed";
    python = PythonWithIntelHex();
    ASSERT_TRUE(Shell("head -c 140000 \"$(readlink -f \"$(command -v cmake)\")\" > " + Path("real.bin")));
    const std::string pieces = Path("real.bin") + " -binary -crop 0 100000 -offset 0x8000 " + Path("real.bin") +
                               " -binary -crop 100000 140000 -offset " + std::to_string(0x30000 - 100000);
    ASSERT_TRUE(Shell("srec_cat " + pieces + " -o " + Path("real.hex") + " -intel"));
    ASSERT_TRUE(Shell("srec_cat " + pieces + " -o " + Path("real.s28") + " -motorola"));
  }
  std::string Path(const std::string& name) const { return dir.path() + "/" + name; }
  // A copy of `from` with its line `number` (1-based) changed by `change`;
  // the lines after it are dropped when `cut` is true.
  std::string Spoilt(const std::string& from, const std::string& to, int number, bool cut,
                     const std::function<std::string(std::string)>& change) const {
    std::vector<std::string> lines = ReadLines(Path(from));
    std::string text;
    for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
      if (i + 1 == number) {
        text += change(lines[static_cast<std::size_t>(i)]);
        if (cut) break;
      } else {
        text += lines[static_cast<std::size_t>(i)];
      }
      text += "\r\n";
    }
    std::ofstream(Path(to), std::ios::binary) << text;
    return Path(to);
  }
  testing::TempDir dir;
  std::string python;
};

TEST_F(SrecCatFiles, LinearAddressesAbove64KbGiveThePagesTheReadersLoad) {
  int linear_records = 0;
  for (const std::string& line : ReadLines(Path("real.hex"))) linear_records += line.rfind(":02000004", 0) == 0;
  EXPECT_EQ(linear_records, 4);  // 0000, 0001, 0002, 0003
  const Image image = ReadWithSrecCat(Path("real.hex"), "-intel");
  ASSERT_EQ(image.size(), 140000u);
  ASSERT_EQ(image.rbegin()->first, 0x30000u + 40000 - 1);
  EXPECT_TRUE(ExpectPagesOfImage(Path("real.hex"), image, "srec_cat"));
  if (python.empty()) {
    std::cout << "python3-intelhex is not installed: only srec_cat compared\n";
  } else {
    const auto by_intelhex = ReadWithIntelHex(python, Path("real.hex"));
    ASSERT_TRUE(by_intelhex);
    EXPECT_EQ(*by_intelhex, image);
    EXPECT_TRUE(ExpectPagesOfImage(Path("real.hex"), *by_intelhex, "intelhex"));
  }
  EXPECT_TRUE(ExpectPagesOfImage(Path("real.s28"), ReadWithSrecCat(Path("real.s28"), "-motorola"), "srec_cat"));
}

// One corrupted checksum in the middle, or a download cut in the middle of
// a record: the readers refuse the file, and so does the converter, at the
// line where the fault is.
TEST_F(SrecCatFiles, ACorruptedChecksumOrACutRecordIsRefusedAsTheReadersRefuseIt) {
  const auto other_checksum = [](std::string line) {
    const unsigned sum = static_cast<unsigned>(std::stoul(line.substr(line.size() - 2), nullptr, 16));
    return line.substr(0, line.size() - 2) + HexDigits((sum + 1) & 0xFF, 2);
  };
  const auto cut_in_the_middle = [](std::string line) { return line.substr(0, line.size() / 2); };
  struct Case {
    const char* from;
    const char* to;
    const char* format;
    int line;
    bool cut;
    std::function<std::string(std::string)> change;
  } cases[] = {
      {"real.hex", "checksum.hex", "-intel", 2000, false, other_checksum},
      {"real.hex", "cut.hex", "-intel", 4000, true, cut_in_the_middle},  // above 0x30000
      {"real.s28", "checksum.s28", "-motorola", 1500, false, other_checksum},
      {"real.s28", "cut.s28", "-motorola", 3500, true, cut_in_the_middle},
  };
  for (const Case& c : cases) {
    const std::string path = Spoilt(c.from, c.to, c.line, c.cut, c.change);
    EXPECT_FALSE(SrecCatTakes(path, c.format)) << c.to << " is taken by srec_cat";
    if (!python.empty() && std::string(c.format) == "-intel") {
      EXPECT_FALSE(ReadWithIntelHex(python, path)) << c.to << " is taken by intelhex";
    }
    EXPECT_EQ(RefusedLineOf(path), std::make_pair(c.line, int{kBadInputData})) << c.to;
    EXPECT_EQ(RefusedLineOf(Path(c.from)), std::make_pair(0, 0)) << c.from;  // the file it was made from is sound
  }
}

}  // namespace
}  // namespace gx5t
