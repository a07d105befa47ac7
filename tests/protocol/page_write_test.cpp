#include "protocol/page_write.h"

#include <gtest/gtest.h>

#include <random>

#include "protocol/sync.h"
#include "support/write_rig.h"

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
// The page line of `page` with the character at position `pos` (1-based) replaced.
std::string With(int page, std::size_t pos, char c) {
  std::string line = L(page);
  line[pos - 1] = c;
  return line;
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
      // The individual data file holds page 41h (below).
      {"F2 sends every page of the firmware file", 1, "40", "1FFFF",
       {L(0), L(0x40), L(0x100)},
       {{0, Bytes(0)}, {0x40, Bytes(0x40)}, {0x100, Bytes(0x100)}, {0x41, Bytes(0x41)}}, {"0000", "0100"}, 4},
      {"F3 sends every page whatever the start page", 2, "40", "1FFFF", {L(0x40), L(0)},
       {{0x40, Bytes(0x40)}, {0, Bytes(0)}}, {"0000"}, 2},
      {"the stop marker ends the file", 2, "40", "1FFFF", {L(0), L(0x400), L(1)}, {{0, Bytes(0)}}, {"0000"}, 1},
      {"lines after the marker are not read, not even one that is not a page", 2, "40", "1FFFF",
       {L(0), L(0x400), "+0001:00", "\x01\x02"}, {{0, Bytes(0)}}, {"0000"}, 1},
      // An image with a gap where the marker's page would be (a sparse HEX
      // file with its boot block far above): the limit still holds.
      {"no page beyond the last address goes, also without the marker's line", 2, "40", "FFFF",
       {L(0), L(0x300), L(0x1FF)}, {{0, Bytes(0)}, {0x1FF, Bytes(0x1FF)}}, {"0000"}, 2},
      {"lower case and blanks read as the upper-case trimmed line", 2, "40", "1FFFF",
       {"  " + Lower(L(2)) + "  "}, {{2, Bytes(2)}}, {}, 1},
      {"a lower-case marker line stops the file", 2, "40", "57FF", {L(0), Lower(L(0xB0)), L(1)},
       {{0, Bytes(0)}}, {"0000"}, 1},
      {"position 6 is not examined", 2, "40", "1FFFF", {L(3).replace(5, 1, "=")}, {{3, Bytes(3)}}, {}, 1},
      {"a duplicate page is sent twice and the second stays", 2, "40", "1FFFF", {L(5), L(5, 1)},
       {{5, Bytes(5, 1)}}, {}, 2},
      {"text lines are skipped", 3, "40", "1FFFF", {"", "; made from app.hex", "   ", L(6), "END"},
       {{6, Bytes(6)}}, {}, 1},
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
    w.rig.WriteFile(c.write_mode == 2 ? "APP.SFL" : "ID.SFL", c.write_mode == 1 ? SflFile({L(0x41)}) : "");
    auto lines = w.Write(c.write_mode);
    EXPECT_EQ(w.app().write.NgCode, 0) << c.name;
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

// A line that begins with "+" but is not a whole page line, and a file that
// gives no page to write, end the write as a failure before anything of the
// bad line reaches the board: read leniently, each missing or unreadable
// pair would be programmed as 00h and the write reported as completed.
TEST(WriteImageFile, RefusesWhatIsNotAnImage) {
  struct Case {
    const char* name;
    int write_mode;
    const char* start_page;
    std::vector<std::string> app, id;  // the lines of APP.SFL and ID.SFL
    const char* refusal;
    std::map<int, std::vector<std::uint8_t>> flash;
  } cases[] = {
      {"a truncated last line", 3, "40", {L(0), L(1), L(2).substr(0, 100)}, {},
       " APP.SFL line 3 is not a page: 100 characters, not 262.", {{0, Bytes(0)}, {1, Bytes(1)}}},
      {"a short record", 2, "40", {}, {"+0003:0102"}, " ID.SFL line 1 is not a page: 10 characters, not 262.", {}},
      {"a line too long", 3, "40", {L(0) + "00"}, {}, " APP.SFL line 1 is not a page: 264 characters, not 262.", {}},
      {"a text line that begins with +", 3, "40", {L(0), "; made from app.hex", "+ TEXT LINE"}, {},
       " APP.SFL line 3 is not a page: 11 characters, not 262.", {{0, Bytes(0)}}},
      {"a NUL byte among the data", 3, "40", {L(0), With(1, 50, '\0')}, {},
       " APP.SFL line 2 is not a page: byte 00h at position 50 is no hex digit.", {{0, Bytes(0)}}},
      {"a letter among the data", 3, "40", {With(0, 262, 'G')}, {},
       " APP.SFL line 1 is not a page: \"G\" at position 262 is no hex digit.", {}},
      {"a letter in the page number", 2, "40", {}, {With(0x41, 4, 'X')},
       " ID.SFL line 1 is not a page: \"X\" at position 4 is no hex digit.", {}},
      {"the position counts the blanks before the line", 3, "40", {"   " + With(0, 7, '-')}, {},
       " APP.SFL line 1 is not a page: \"-\" at position 10 is no hex digit.", {}},
      // Refused also where F1 would skip the page: the file is not an image.
      {"a bad line among pages F1 skips", 3, "40", {L(0), With(0x41, 9, 'Z'), L(1)}, {},
       " APP.SFL line 2 is not a page: \"Z\" at position 9 is no hex digit.", {{0, Bytes(0)}}},
      {"an empty file", 3, "40", {}, {}, " APP.SFL holds no page to write.", {}},
      {"an Intel HEX file named as the image", 3, "40",
       {":10000000000102030405060708090A0B0C0D0E0F78", ":00000001FF"}, {}, " APP.SFL holds no page to write.", {}},
      {"the stop marker before any page", 2, "40", {}, {L(0x400), L(0)}, " ID.SFL holds no page to write.", {}},
      {"F1 with an empty start page", 3, "", {L(0), L(1)}, {},
       " APP.SFL holds no page below INDIVIDUAL_DATA_START_PAGE.", {}},
      {"F3 with pages beyond the last address only", 2, "40", {}, {L(0x500)},
       " ID.SFL holds no page up to FLASH WRITING LAST ADDRESS.", {}},
      {"F2 with an empty individual data file", 1, "40", {L(0)}, {"", "// no table"},
       " ID.SFL holds no page to write.", {{0, Bytes(0)}}},
  };
  for (const Case& c : cases) {
    WriteRig w;
    w.SetStartPage(c.start_page);
    w.rig.WriteFile("APP.SFL", SflFile(c.app));
    w.rig.WriteFile("ID.SFL", SflFile(c.id));
    auto lines = w.Write(c.write_mode);
    EXPECT_EQ(w.app().write.NgCode, kImageRefused) << c.name;
    EXPECT_FALSE(testing::Contains(lines, " The writing of flash ROM completed.")) << c.name;
    // The refusal, then the failure report of the write.
    auto at = std::find(lines.begin(), lines.end(), c.refusal);
    ASSERT_NE(at, lines.end()) << c.name << ":\n" << ::testing::PrintToString(lines);
    ASSERT_GE(lines.end() - at, 4) << c.name;
    EXPECT_EQ(*(at + 1), " It failed in the writing of flash ROM. NG!!") << c.name;
    EXPECT_EQ(*(at + 2), " ??? Error !! NG code = 5") << c.name;
    EXPECT_EQ(*(at + 3), "   Press any key !!") << c.name;
    // Nothing of the bad line went out; what came before it was written.
    EXPECT_TRUE(w.FlashHolds(c.flash)) << c.name;
    auto wire = testing::ReadWire(w.port().sent());
    EXPECT_TRUE(wire.well_formed) << c.name;
    EXPECT_EQ(wire.frames.size(), c.flash.size()) << c.name;
    EXPECT_EQ(wire.commands, static_cast<int>(c.flash.size())) << c.name;
    EXPECT_FALSE(w.app().rt.serial.IsOpen()) << c.name;
    EXPECT_FALSE(w.port().dtr()) << c.name;
    EXPECT_FALSE(w.app().rt.file2.IsOpen()) << c.name;
  }
}

// 300 KB of random bytes named as the image: whatever its lines hold, not a
// byte of it reaches the board.
TEST(WriteImageFile, RandomBytesAreNeverWritten) {
  std::mt19937 random(8);
  for (int run = 0; run < 3; ++run) {
    std::string junk(300 * 1024, '\0');
    for (char& c : junk) c = static_cast<char>(random());
    // Some lines begin with "+", as a page line would.
    for (std::size_t at = 0; at + 1 < junk.size(); at += 97 + random() % 400) {
      junk[at] = '\n';
      junk[at + 1] = run == 2 ? 'x' : '+';
    }
    WriteRig w;
    w.rig.WriteFile("APP.SFL", junk);
    auto lines = w.Write(3);
    EXPECT_EQ(w.app().write.NgCode, kImageRefused) << run;
    EXPECT_FALSE(testing::Contains(lines, " The writing of flash ROM completed.")) << run;
    EXPECT_TRUE(testing::Contains(lines, " ??? Error !! NG code = 5")) << run;
    EXPECT_EQ(testing::ReadWire(w.port().sent()).frames.size(), 0u) << run;
    EXPECT_EQ(w.target().flash().HighestWritten(), -1) << run;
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

// The firmware checksum is the image's: the same whatever the line did.
// A page that took the extra attempt counts once, however many frames it
// took; a page whose line comes twice in the file is sent twice and counts
// twice.
TEST(WriteImageFile, TheFirmwareSumCountsEachPageSentOnceWhateverItsAttempts) {
  struct Case {
    const char* name;
    void (*fault)(target::TargetFaults&);
    int frames;  // the board took: three pages, and the extra attempt's frame
  } cases[] = {
      {"no fault", [](target::TargetFaults&) {}, 3},
      {"a frame answered NAK", [](target::TargetFaults& f) { f.nak_frames = 1; }, 4},
      {"a program command answered NAK", [](target::TargetFaults& f) { f.nak_commands = 1; }, 4},
      {"a wrong checksum", [](target::TargetFaults& f) { f.wrong_checksums = 1; }, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    target::TargetFaults faults;
    c.fault(faults);
    WriteRig w(faults);
    std::vector<testing::Page> pages = {MakePage(0), MakePage(1), MakePage(0)};
    w.rig.WriteFile("APP.SFL", SflFile(pages));
    auto lines = w.Write(3);
    int sum = 0;
    for (const testing::Page& page : pages)
      for (std::uint8_t b : page.bytes) sum += b;
    EXPECT_EQ(w.target().frames(), c.frames);
    EXPECT_EQ(w.app().write.FirmwareSum, sum & 0xFFFF);
    EXPECT_TRUE(testing::Contains(lines, " Firmware Checksum = $" + HexDigits(static_cast<std::uint32_t>(sum & 0xFFFF), 4)));
  }
}

// The extra attempt at a page comes 20 ms after the board's answer that
// failed the first: a NAK of the frame, a NAK of the program command, the
// second byte of a wrong checksum.
TEST(WriteImageFile, TheExtraAttemptWaits20msAfterTheFailedAnswer) {
  for (int fault = 0; fault < 3; ++fault) {
    target::TargetFaults faults;
    if (fault == 0) faults.nak_frames = 1;
    if (fault == 1) faults.nak_commands = 1;
    if (fault == 2) faults.wrong_checksums = 1;
    WriteRig w(faults);
    w.rig.WriteFile("APP.SFL", SflFile({MakePage(0)}));
    auto lines = w.Write(3);
    ASSERT_TRUE(testing::Contains(lines, " The writing of flash ROM completed.")) << fault;
    // The first byte of the second frame (after the first frame, and the
    // command when the frame was taken), and the last answer before it.
    const auto& sent = w.port().sent();
    std::size_t first = 0;
    while (first < sent.size() && (sent[first].value == 0x00 || sent[first].value == 0x5A)) ++first;
    const std::size_t second = first + 133 + (fault == 0 ? 0 : 3);
    ASSERT_LT(second, sent.size()) << fault;
    ASSERT_EQ(sent[second].value, 0x57) << fault;
    const double handed_over = sent[second].time - 11.0 / 115200;
    double last_answer = 0;
    for (const auto& b : w.port().received())
      if (b.readable < handed_over) last_answer = b.readable;
    EXPECT_GE(handed_over - last_answer, 0.020 - 1e-9) << fault;
    EXPECT_LT(handed_over - last_answer, 0.021) << fault;
  }
}

// An ACK that waits before a frame is sent (a late answer to something
// earlier) is flushed, not taken as the frame's answer: here the board
// never gets the frame whole and never answers it.
TEST(SendPageFrame, AnAckWaitingBeforeTheFrameIsNotItsAnswer) {
  target::TargetFaults faults;
  faults.drop_bytes = {1};  // the frame's 57h
  WriteRig w(faults);
  Synchronise(w.app().rt, w.app().write, WriteSettingsOf(w.app()));
  ASSERT_EQ(w.app().write.NgCode, 0);
  w.port().PeerSend(0x05);
  w.rig.clock.AdvanceTo(w.rig.clock.Now() + 0.01);
  PageRecord record{ParsePageLine(L(0))};
  SendPageFrame(w.app().rt, w.app().write, record);
  EXPECT_EQ(w.app().write.NgCode, 2);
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
  EXPECT_EQ(w.app().write.RetryCount, 0);
}

}  // namespace
}  // namespace gx5t
