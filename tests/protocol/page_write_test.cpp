#include "protocol/page_write.h"

#include <gtest/gtest.h>

#include "write_rig.h"

namespace gx5t {
namespace {

using testing::MakePage;
using testing::PageLine;
using testing::SflFile;
using testing::WriteRig;

std::string L(int page, int salt = 0) { return PageLine(MakePage(page, salt)); }
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}
std::vector<std::uint8_t> Bytes(int page, int salt = 0) { return MakePage(page, salt).bytes; }
std::vector<std::uint8_t> BytesWith(std::vector<std::pair<int, std::uint8_t>> set) {
  std::vector<std::uint8_t> b(128, 0);
  for (auto [i, v] : set) b[static_cast<std::size_t>(i)] = v;
  return b;
}

TEST(WriteImageFile, WritesExactlyTheEligiblePagesOfTheImage) {
  struct Case {
    const char* name;
    int write_mode;
    const char* start_page;
    const char* last_address;
    std::vector<std::string> lines;
    std::map<int, std::vector<std::uint8_t>> flash;
    std::vector<std::string> progress;  // pages of the " It completed page $" lines
    int frames;
  } cases[] = {
      {"F1 skips pages at or above the start page and reads on", 3, "40", "1FFFF",
       {L(0), L(0x40), L(1), L(0x3F), L(0x100)},
       {{0, Bytes(0)}, {1, Bytes(1)}, {0x3F, Bytes(0x3F)}}, {"0000"}, 3},
      {"F1 with an empty start page sends nothing", 3, "", "1FFFF", {L(0), L(1)}, {}, {}, 0},
      {"F2 sends every page of the firmware file", 1, "40", "1FFFF",
       {L(0), L(0x40), L(0x100)},
       {{0, Bytes(0)}, {0x40, Bytes(0x40)}, {0x100, Bytes(0x100)}}, {"0000", "0100"}, 3},
      {"F3 sends every page whatever the start page", 2, "40", "1FFFF", {L(0x40), L(0)},
       {{0x40, Bytes(0x40)}, {0, Bytes(0)}}, {"0000"}, 2},
      {"the stop marker ends the file", 2, "40", "1FFFF", {L(0), L(0x400), L(1)}, {{0, Bytes(0)}}, {"0000"}, 1},
      {"a marker as the first record sends nothing", 2, "40", "1FFFF", {L(0x400), L(0)}, {}, {}, 0},
      {"pages beyond the last address go when no marker line comes", 2, "40", "FFFF", {L(0), L(0x300)},
       {{0, Bytes(0)}, {0x300, Bytes(0x300)}}, {"0000", "0300"}, 2},
      {"lower case and blanks read as the upper-case trimmed line", 2, "40", "1FFFF",
       {"  " + Lower(L(2)) + "  "}, {{2, Bytes(2)}}, {}, 1},
      {"a lower-case marker line stops the file", 2, "40", "57FF", {L(0), Lower(L(0xB0)), L(1)},
       {{0, Bytes(0)}}, {"0000"}, 1},
      {"a short record sends 00h for the missing bytes", 2, "40", "1FFFF", {"+0003:0102"},
       {{3, BytesWith({{0, 0x01}, {1, 0x02}})}}, {}, 1},
      {"a duplicate page is sent twice and the second stays", 2, "40", "1FFFF", {L(5), L(5, 1)},
       {{5, Bytes(5, 1)}}, {}, 2},
      {"text lines are skipped, but one that begins with + is a page line", 3, "40", "1FFFF",
       {"", "; made from app.hex", "   ", L(6), "+ TEXT LINE"},
       // Positions 2-5 read " TEX" (0, below the start page); the page bytes
       // read " T" (0) and "EX" (0Eh); the data pairs " L", "IN", "E".
       // Its number 0 is a multiple of 128: the progress line shows " TEX".
       {{6, Bytes(6)}, {0x0E, BytesWith({{2, 0x0E}})}}, {" TEX"}, 2},
      {"progress after each page that is a multiple of 128", 2, "40", "47FFFF",
       {L(0), L(0x7F), L(0x80), L(0x100), L(0x181), L(0x8000)},
       {{0, Bytes(0)}, {0x7F, Bytes(0x7F)}, {0x80, Bytes(0x80)}, {0x100, Bytes(0x100)}, {0x181, Bytes(0x181)},
        {0x8000, Bytes(0x8000)}},
       {"0000", "0080", "0100", "8000"}, 6},
  };
  for (const Case& c : cases) {
    WriteRig w;
    w.SetStartPage(c.start_page);
    w.SetLastAddress(c.last_address);
    w.rig.WriteFile(c.write_mode == 2 ? "ID.SFL" : "APP.SFL", SflFile(c.lines));
    w.rig.WriteFile(c.write_mode == 2 ? "APP.SFL" : "ID.SFL", "");
    auto lines = w.Write(c.write_mode);
    EXPECT_EQ(w.app().NgCode, 0) << c.name;
    EXPECT_TRUE(testing::Contains(lines, " The writing of flash ROM completed.")) << c.name;
    EXPECT_TRUE(w.FlashHolds(c.flash)) << c.name;
    auto wire = testing::ReadWire(w.port().sent());
    EXPECT_TRUE(wire.well_formed) << c.name;
    EXPECT_EQ(static_cast<int>(wire.frames.size()), c.frames) << c.name;
    EXPECT_EQ(wire.commands, c.frames) << c.name;
    std::vector<std::string> progress;
    for (const std::string& l : lines)
      if (l.rfind(" It completed page $", 0) == 0) progress.push_back(l.substr(20));
    EXPECT_EQ(progress, c.progress) << c.name;
  }
}

TEST(SendPageFrame, TheFrameCarriesPageNumberDataAndTheirSum) {
  WriteRig w;
  testing::Page page{0x01C3, std::vector<std::uint8_t>(128, 0xFF)};
  page.bytes[0] = 0x02;
  page.bytes[127] = 0x00;
  w.rig.WriteFile("ID.SFL", SflFile({page}));
  w.Write(2);
  auto wire = testing::ReadWire(w.port().sent());
  ASSERT_EQ(wire.frames.size(), 1u);
  EXPECT_EQ(wire.frames[0].page, 0x01C3);
  EXPECT_EQ(wire.frames[0].data, page.bytes);
  EXPECT_EQ(wire.frames[0].sum, (0x01 + 0xC3 + 0x02 + 126 * 0xFF) & 0xFFFF);
  // Frame, then the program command, nothing between.
  const auto& sent = w.port().sent();
  ASSERT_GE(sent.size(), 136u);
  const std::size_t frame = sent.size() - 136;
  EXPECT_EQ(sent[frame].value, 0x57);
  EXPECT_EQ(sent[sent.size() - 3].value, 0xAA);
  EXPECT_EQ(sent[sent.size() - 2].value, 0x55);
  EXPECT_EQ(sent[sent.size() - 1].value, 0xA0);
  // The frame leaves back to back at line speed, though it reached the
  // driver in a few writes rather than one per byte.
  for (std::size_t i = frame + 1; i < frame + 133; ++i)
    EXPECT_NEAR(sent[i].time - sent[i - 1].time, 11.0 / 115200, 1e-9) << i - frame;
  const std::size_t sync_bytes = frame;
  EXPECT_LT(w.port().writes() - sync_bytes, 20u);
}

TEST(WriteImageFile, AResentFrameAddsItsDataToTheFirmwareSumAgain) {
  target::TargetFaults faults;
  faults.nak_frames = 1;
  WriteRig w(faults);
  std::vector<testing::Page> pages = {MakePage(0), MakePage(1)};
  w.rig.WriteFile("APP.SFL", SflFile(pages));
  auto lines = w.Write(3);
  int sum = 0;
  for (std::uint8_t b : pages[0].bytes) sum += 2 * b;  // sent twice
  for (std::uint8_t b : pages[1].bytes) sum += b;
  EXPECT_EQ(w.app().FirmwareSum, sum & 0xFFFF);
  EXPECT_TRUE(testing::Contains(lines, " Firmware Checksum = $" + HexDigits(static_cast<std::uint32_t>(sum & 0xFFFF), 4)));
}

TEST(CompareChecksum, AWrongChecksumShowsBothSumsAndTheExtraAttemptCanMendIt) {
  target::TargetFaults faults;
  faults.wrong_checksums = 1;
  WriteRig w(faults);
  testing::Page page = MakePage(0x0012);
  w.rig.WriteFile("APP.SFL", SflFile({page}));
  auto lines = w.Write(3);
  const std::uint16_t sum = target::PageChecksum(page.number, page.bytes.data());
  auto at = std::find(lines.begin(), lines.end(), "  PC Checksum = $" + HexDigits(sum, 4));
  ASSERT_NE(at, lines.end());
  ASSERT_NE(at + 1, lines.end());
  EXPECT_EQ(*(at + 1), " CPU Checksum = $" + HexDigits(static_cast<std::uint16_t>(sum + 1), 4));
  EXPECT_TRUE(testing::Contains(lines, " The writing of flash ROM completed."));
  EXPECT_EQ(w.app().RetryCount, 0);
}

}  // namespace
}  // namespace gx5t
