// gx5t convert as a whole process gives F5's output byte for byte on the
// real files the converter tests use (the Arduino bootloaders Debian
// ships, sdcc's Intel HEX, objcopy's S19/S28/S37), and gx5t export of that
// output gives what srec_cat makes of the input as binary (FFh fill) over
// the pages written. Also info on the same output, and the refusals.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "image/hex_to_sfl.h"
#include "program/file_utility_menu.h"
#include "image/cdata_to_sfl.h"
#include "image/sfl_format.h"
#include "runtime/text.h"
#include "../image/image_fixtures.h"
#include "support/test_rig.h"
#include "program/error_table.h"

namespace gx5t {
namespace {

std::optional<std::string> Shell(const std::string& command, int* status = nullptr) {
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string out;
  char buffer[65536];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  const int rc = pclose(pipe);
  if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return rc == 0 ? std::optional(out) : std::nullopt;
}
bool Have(const std::string& tool) { return Shell("command -v " + tool + " >/dev/null 2>&1").has_value(); }

const std::string kGx5t = std::string(GX5T_BINARY_DIR) + "/gx5t";

// F5's output for `input` (copied into a fresh drive C: as IN.HEX or IN.C).
std::string ConvertAsF5(const std::string& input, bool c_table, const std::string& start_page) {
  testing::Rig rig;
  std::ifstream in(input, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  rig.WriteFile(c_table ? "IN.C" : "IN.HEX", content.str());
  rig.app.Config.SetKeys();
  rig.app.Config.SetConfigValue(kRowIndividualDataStartPage, start_page);
  InstallErrorTable(rig.app);
  rig.app.rt.MenuReady = true;
  rig.keyboard.TypeLine(c_table ? "IN" : "IN.HEX");
  rig.keyboard.TypeLine("F5.SFL");
  rig.RunPart([&] { c_table ? ConvertCDataToSfl(rig.app) : ConvertHexToSfl(rig.app); });
  return rig.ReadFile("F5.SFL");
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The page numbers of an SFL text.
std::vector<std::uint32_t> PagesOf(const std::string& sfl) {
  std::vector<std::uint32_t> pages;
  std::istringstream lines(sfl);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty() && line[0] == '+') pages.push_back(PageLineNumber(line));
  return pages;
}

struct Input {
  std::string name, path, format;  // format: srec_cat's -intel / -motorola
};

std::vector<Input> RealInputs(const std::string& dir) {
  std::vector<Input> inputs;
  if (Have("dpkg")) {
    if (auto listing = Shell("dpkg -L arduino-core-avr 2>/dev/null | grep '\\.hex$'")) {
      std::istringstream lines(*listing);
      for (std::string path; std::getline(lines, path);)
        inputs.push_back({std::filesystem::path(path).filename().string(), path, "-intel"});
    }
  }
  if (Have("sdcc")) {
    std::ofstream(dir + "/prog.c") << "__code unsigned char t[600] = {1,2,3,250};\nvolatile unsigned int s;\n"
                                      "void main(void) { unsigned int i; for (i = 0; i < 600; ++i) s += t[i]; for (;;) {} }\n";
    if (Shell("cd " + dir + " && sdcc -mmcs51 prog.c >/dev/null 2>&1")) inputs.push_back({"sdcc prog.ihx", dir + "/prog.ihx", "-intel"});
  }
  if (Have("objcopy") && Shell("head -c 20000 \"$(readlink -f \"$(command -v objcopy)\")\" > " + dir + "/real.bin")) {
    const std::pair<const char*, const char*> cases[] = {
        {"real.s19", ""}, {"real.s28", "--change-addresses 0x10000"}, {"real.s37", "--srec-forceS3 --change-addresses 0x7E0000"}};
    for (const auto& [name, options] : cases)
      if (Shell(std::string("objcopy -I binary -O srec ") + options + " " + dir + "/real.bin " + dir + "/" + name))
        inputs.push_back({name, dir + "/" + name, "-motorola"});
  }
  return inputs;
}

TEST(ConvertCommand, GivesF5sOutputByteForByteAndExportGivesWhatSrecCatMakes) {
  ASSERT_TRUE(std::filesystem::exists(kGx5t)) << kGx5t;
  if (!Have("srec_cat")) GTEST_SKIP() << "srec_cat (Debian package srecord) is not installed";
  testing::TempDir dir;
  const auto inputs = RealInputs(dir.path());
  if (inputs.size() < 4) GTEST_SKIP() << "arduino-core-avr, sdcc or binutils is missing";
  int exported = 0;
  for (const Input& in : inputs) {
    SCOPED_TRACE(in.name);
    const std::string f5 = ConvertAsF5(in.path, false, "FFFF");
    ASSERT_FALSE(PagesOf(f5).empty()) << "F5 wrote no page";
    const std::string sfl = dir.path() + "/out.sfl";
    int status = -1;
    Shell(kGx5t + " convert " + in.path + " " + sfl + " >/dev/null", &status);
    ASSERT_EQ(status, 0);
    EXPECT_TRUE(ReadAll(sfl) == f5) << "gx5t convert differs from F5";
    // A page the input fills in two places (sdcc writes its areas one after
    // another, optiboot puts its version over its last page) is one line.
    auto sorted = PagesOf(f5);
    std::sort(sorted.begin(), sorted.end());
    EXPECT_TRUE(std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end()) << "a page given twice";
    const std::string ours = dir.path() + "/ours.bin", theirs = dir.path() + "/theirs.bin";
    Shell(kGx5t + " export " + sfl + " " + ours, &status);
    ASSERT_EQ(status, 0);
    const auto pages = PagesOf(f5);
    const std::uint32_t end = (*std::max_element(pages.begin(), pages.end()) + 1) * kPageSize;
    // Of bytes given twice the later ones, as the converter keeps them.
    ASSERT_TRUE(Shell("srec_cat -contradictory-bytes=warning " + in.path + " " + in.format + " -fill 0xFF 0 " + std::to_string(end) + " -o " + theirs +
                      " -binary 2>/dev/null"));
    const std::string a = ReadAll(ours), b = ReadAll(theirs);
    ASSERT_EQ(a.size(), end);
    ASSERT_GE(b.size(), end);
    for (std::uint32_t page : pages)
      EXPECT_TRUE(a.compare(page * kPageSize, kPageSize, b, page * kPageSize, kPageSize) == 0) << "page " << page;
    // The Intel HEX export holds the same bytes, as srec_cat reads them.
    const std::string hex = dir.path() + "/ours.hex", from_hex = dir.path() + "/from-hex.bin";
    Shell(kGx5t + " export " + sfl + " " + hex, &status);
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(Shell("srec_cat " + hex + " -intel -fill 0xFF 0 " + std::to_string(end) + " -o " + from_hex +
                      " -binary 2>/dev/null"))
        << "srec_cat refuses the exported Intel HEX";
    EXPECT_TRUE(ReadAll(from_hex) == a) << "the Intel HEX export differs from the binary one";
    ++exported;
  }
  EXPECT_GE(exported, 4);
}

TEST(ConvertCommand, TheCTableConverterGivesF5sOutputTooAndRefusalsAreStatusFive) {
  testing::TempDir dir;
  dir.Write("table.c", "// individual data\nBYTE _ROM t0[] = { // at 0x1F80\n 0x01, 0x02, 0xAB,\n 0x7F };\n"
                       "BYTE _ROM t1[] = { // at 0x2000\n 0x10 };\n");
  const std::string f5 = ConvertAsF5(dir.path() + "/table.c", true, "");
  ASSERT_EQ(PagesOf(f5).size(), 2u);
  int status = -1;
  Shell(kGx5t + " convert --c-table " + dir.path() + "/table.c " + dir.path() + "/t.sfl >/dev/null", &status);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(dir.Read("t.sfl") == f5);

  // A table of more than 128 literals: the converter refuses it.
  std::string big = "BYTE _ROM t[] = { // at 0x0\n";
  for (int i = 0; i < 129; ++i) big += " 0x01,\n";
  dir.Write("bad.c", big + " 0x02 };\n");
  Shell(kGx5t + " convert --c-table " + dir.path() + "/bad.c " + dir.path() + "/bad.sfl 2>/dev/null >/dev/null", &status);
  EXPECT_EQ(status, 5);
  Shell(kGx5t + " convert " + dir.path() + "/missing.hex " + dir.path() + "/m.sfl 2>/dev/null", &status);
  EXPECT_EQ(status, 5);
  Shell(kGx5t + " convert --start-page XYZ a.hex b.sfl 2>/dev/null", &status);
  EXPECT_EQ(status, 64);
  Shell(kGx5t + " convert onlyone.hex 2>/dev/null", &status);
  EXPECT_EQ(status, 64);
}

// What gx5t convert says on stderr, and its status.
struct ConvertRun {
  int status = -1;
  std::string err;
};
ConvertRun Convert(const std::string& args, const std::string& dir) {
  ConvertRun run;
  Shell(kGx5t + " convert " + args + " 2>" + dir + "/err.txt >/dev/null", &run.status);
  run.err = ReadAll(dir + "/err.txt");
  return run;
}

// Warnings go to stderr and the image is made; --strict refuses instead.
// A refusal leaves the output as it was; an output that is the input
// (by its name or through a link) is refused before anything is written.
TEST(ConvertCommand, WarningsRefusalsAndTheInputAsOutput) {
  testing::TempDir dir;
  const std::string d = dir.path();
  const std::string twice = ":0100000001FE\r\n:0100000002FD\r\n:00000001FF\r\n";
  const std::string previous = "previous image\r\n";
  dir.Write("twice.hex", twice);
  dir.Write("out.sfl", previous);

  ConvertRun run = Convert("--strict " + d + "/twice.hex " + d + "/out.sfl", d);
  EXPECT_EQ(run.status, 5);
  EXPECT_NE(run.err.find("twice.hex line 2: 1 byte given again with another value, the first at address 0; the later "
                         "values are kept (warnings are refused)"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(dir.Read("out.sfl"), previous);

  run = Convert(d + "/twice.hex " + d + "/out.sfl", d);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "gx5t convert: warning: " + d + "/twice.hex line 2: 1 byte given again with another value, "
                     "the first at address 0; the later values are kept\n");
  EXPECT_EQ(dir.Read("out.sfl"), testing::PageWith(0, {{0, {2}}}) + "\r\n");

  dir.Write("cut.hex", ":0100000001FE\r\n");
  run = Convert(d + "/cut.hex " + d + "/cut.sfl", d);
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.err.find("cut.hex line 1: no end-of-file record: the file may be cut short"), std::string::npos) << run.err;
  EXPECT_EQ(Convert("--strict " + d + "/cut.hex " + d + "/strict.sfl", d).status, 5);
  EXPECT_FALSE(std::filesystem::exists(d + "/strict.sfl"));

  dir.Write("text.hex", "no records here\r\n");
  run = Convert(d + "/text.hex " + d + "/out.sfl", d);
  EXPECT_EQ(run.status, 5);
  EXPECT_NE(run.err.find("no page to write: the file holds no data record"), std::string::npos) << run.err;
  EXPECT_EQ(dir.Read("out.sfl"), testing::PageWith(0, {{0, {2}}}) + "\r\n");

  std::filesystem::create_symlink(d + "/twice.hex", d + "/link.sfl");
  for (const std::string& output : {d + "/twice.hex", d + "/link.sfl", d + "/./twice.hex"}) {
    run = Convert(d + "/twice.hex " + output, d);
    EXPECT_EQ(run.status, 5) << output;
    EXPECT_NE(run.err.find("is the same file as " + d + "/twice.hex"), std::string::npos) << run.err;
    EXPECT_EQ(dir.Read("twice.hex"), twice) << output;
  }
  dir.Write("t.c", "BYTE _ROM t[] = { // 0x100\r\n0x01};\r\n");
  EXPECT_EQ(Convert("--c-table " + d + "/t.c " + d + "/t.c", d).status, 5);
  EXPECT_EQ(dir.Read("t.c"), "BYTE _ROM t[] = { // 0x100\r\n0x01};\r\n");
}

TEST(InfoCommand, ShowsThePagesTheGapsTheChecksumAndTheStopMarker) {
  testing::TempDir dir;
  std::string sfl;
  std::uint16_t sum = 0;
  for (std::uint32_t page : {0u, 1u, 2u, 5u, 6u, 0x40u}) {
    PageBytes bytes;
    for (int i = 0; i < kPageSize; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(page + i);
    sfl += FormatPageLine(page, bytes) + "\r\n";
    if (page < 0x40)
      for (auto b : bytes) sum = static_cast<std::uint16_t>(sum + b);
    if (page == 6) sfl += "+0007\r\n";
  }
  dir.Write("A.SFL", sfl);
  const auto out = Shell(kGx5t + " info --start-page 40 --last-address 37F " + dir.path() + "/A.SFL");
  ASSERT_TRUE(out);
  EXPECT_NE(out->find("pages: 5\n"), std::string::npos) << *out;
  EXPECT_NE(out->find("first page: 0000\nlast page: 0006\n"), std::string::npos) << *out;
  EXPECT_NE(out->find("gaps: 0003-0004\n"), std::string::npos) << *out;
  EXPECT_NE(out->find("firmware checksum: $" + HexDigits(sum, 4) + "\n"), std::string::npos) << *out;
  EXPECT_NE(out->find("stop marker: +0007 at line 6\n"), std::string::npos) << *out;
  int status = -1;
  Shell(kGx5t + " info " + dir.path() + "/none.sfl 2>/dev/null", &status);
  EXPECT_EQ(status, 5);
}

// info and export read an image as the writer does: a line that begins with
// "+" but is no whole page line is where the writer stops, so neither takes
// it for a page of 00h bytes.
TEST(InfoCommand, AndExportStopAtTheLineTheWriterRefuses) {
  testing::TempDir dir;
  PageBytes bytes{};
  const std::string page = FormatPageLine(1, bytes);
  dir.Write("CUT.SFL", FormatPageLine(0, bytes) + "\r\n\r\n" + page.substr(0, 100) + "\r\n" + FormatPageLine(2, bytes) + "\r\n");
  // The exit status is printed after the output, since Shell() gives no
  // output for a command that fails.
  const auto out = Shell(kGx5t + " info " + dir.path() + "/CUT.SFL; echo status $?");
  ASSERT_TRUE(out);
  EXPECT_NE(out->find("pages: 1\n"), std::string::npos) << *out;
  EXPECT_NE(out->find("refused: line 3 is not a page: 100 characters, not 262"), std::string::npos) << *out;
  EXPECT_NE(out->find("status 5\n"), std::string::npos) << *out;
  const auto err = Shell(kGx5t + " export " + dir.path() + "/CUT.SFL " + dir.path() + "/cut.bin 2>&1; echo status $?");
  ASSERT_TRUE(err);
  EXPECT_NE(err->find("status 5\n"), std::string::npos) << *err;
  EXPECT_NE(err->find("line 3 is not a page"), std::string::npos) << *err;
}

}  // namespace
}  // namespace gx5t
