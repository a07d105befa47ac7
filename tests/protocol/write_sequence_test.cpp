/*
 * Runs whole flash-writing sequences on a simulated rig and checks what the operator and the board
 * are left with. A run is prepared first: image files go onto the rig's disk, board faults are
 * chosen when the rig is built, and key presses are scheduled by time. Write then carries the run
 * to its end, after which the tests read the screen rows or returned lines, the NG code, the port
 * lines, the bytes sent and the flash contents. Preparation has to come before Write, and the
 * start and end times are compared after it. Each run gets its own rig, so nothing carries over
 * between cases.
 */
#include "protocol/write_sequence.h"

#include <gtest/gtest.h>

#include "protocol/page_write.h"
#include "support/write_rig.h"

namespace gx5t {
namespace {

using testing::MakePage;
using testing::Page;
using testing::SflFile;
using testing::WriteRig;

// What the screen shows from its top after the handler's clear (trailing
// blanks are not visible on a screen), and nothing below it.
void ExpectScreen(WriteRig& w, const std::vector<std::string>& expected) {
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // Blanks are stripped from a copy, so the expected texts can keep the trailing blanks the
    // program prints, as in "Press any key !! ".
    std::string want = expected[i];
    while (!want.empty() && want.back() == ' ') want.pop_back();
    EXPECT_EQ(w.rig.display.Row(static_cast<int>(i) + 1), want) << "row " << i + 1;
  }
  // Rows count from 1, so this is the row just after the last expected one: with 12 expected
  // lines, row 13 must be blank.
  EXPECT_EQ(w.rig.display.Row(static_cast<int>(expected.size()) + 1), "");
}

// Goes through the same formatter as the program, so the padding matches too: 12.5 becomes "
// 12.50", which puts two blanks after "in".
std::string TimeLine(double seconds) {
  return " In the Flash writing time, it was to be in " + FormatWritingTime(seconds) + " seconds.";
}

// Adds up every data byte and keeps the low 16 bits, to fit the four hex digits of the checksum
// line. The mask matters even for small images: three pages of 128 bytes can reach 97,920, beyond
// 65,535.
int DataSum(const std::vector<Page>& pages) {
  int sum = 0;
  for (const Page& p : pages)
    for (std::uint8_t b : p.bytes) sum += b;
  return sum & 0xFFFF;
}

// The width is judged after rounding: 999.996 becomes 1000.00, seven characters, and so gets the %
// in front. A minus sign counts as well, hence "%-123.46". A value that rounds to zero loses its
// sign, and 0.125, which binary holds exactly, shows that a tie goes up to 0.13.
TEST(FormatWritingTime, RoundsToTwoDecimalsInSixCharactersOrFlagsOverflow) {
  struct Case {
    double seconds;
    const char* shown;
  } cases[] = {
      {12.5, " 12.50"},     {0, "  0.00"},         {0.004, "  0.00"},    {5.999, "  6.00"},
      {999.99, "999.99"},   {999.996, "%1000.00"}, {1000, "%1000.00"},   {1234.5, "%1234.50"},
      {-12.5, "-12.50"},    {-123.456, "%-123.46"}, {-0.001, "  0.00"},  {0.125, "  0.13"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatWritingTime(c.seconds), c.shown) << c.seconds;
}

TEST(RunWriteSequence, F1AgainstAGoodBoardPrintsTheFullReportInOrder) {
  WriteRig w;
  // Pages at or above the start page (40h) are not the firmware's.
  std::vector<Page> firmware = {MakePage(0x0000), MakePage(0x0001), MakePage(0x003F)};
  // The file gets one page more than this list, while the expected checksum and flash contents are
  // taken from the list alone.
  std::vector<Page> image = firmware;
  image.push_back(MakePage(0x0040));
  w.rig.WriteFile("APP.SFL", SflFile(image));
  // A leftover sum would be added to the new one, and the checksum line would then be 1234h off.
  w.app().write.FirmwareSum = 0x1234;  // F1 clears it
  // The argument selects the kind of run: 3 for F1 here, 1 for F2 and 2 for F3 in the tests below.
  w.Write(3);

  // The progress row still reads $0000 at the end although pages 0001h and 003Fh were written
  // after it, so it does not follow every page.
  ExpectScreen(w, {"",
                   " It start synchronous detection. ",
                   " The synchronization came off. 00h OK !!",
                   " The synchronization came off. 5Ah OK !! ",
                   " It completed synchronous detection.",
                   " Now.  It is writing Firmware application.",
                   " File = C:\\APP.SFL",
                   " It completed page $0000",
                   " The writing of flash ROM completed.",
                   TimeLine(w.end_time - w.start_time),
                   " Firmware Checksum = $" + HexDigits(static_cast<std::uint32_t>(DataSum(firmware)), 4),
                   "   Press any key !! "});
  EXPECT_EQ(w.bells, 1);
  EXPECT_EQ(w.app().write.NgCode, 0);
  EXPECT_TRUE(w.FlashHolds(WriteRig::Expected(firmware)));
  // Closed and switched off afterwards.
  EXPECT_FALSE(w.app().rt.serial.IsOpen());
  // DTR carries the board's +5V and RTS raises MD, so both must be low for the board to be really
  // off.
  EXPECT_FALSE(w.port().dtr());
  EXPECT_FALSE(w.port().rts());
}

TEST(RunWriteSequence, TheWritingTimeIsTheElapsedTimeOfTheRun) {
  WriteRig w;
  std::vector<Page> image;
  // Pages 00h to 3Fh all lie below the start page 40h, so F1 sends the full 64.
  for (int p = 0; p < 0x40; ++p) image.push_back(MakePage(p));
  w.rig.WriteFile("APP.SFL", SflFile(image));
  w.Write(3);
  // 64 pages of 140 bytes at 11 bit times make 0.86 s on the wire alone.
  double shown = 0;
  // Row 10 is the time line in the F1 report; a line added or removed above it moves this number.
  const std::string line = w.rig.display.Row(10);
  // Finding the text at position 0 means the row starts with it. This has to stop the test on
  // failure, because the number is cut out at a fixed place next.
  ASSERT_EQ(line.rfind(" In the Flash writing time, it was to be in ", 0), 0u) << line;
  // The text before the number is 44 characters long; stod skips the padding blanks and stops at "
  // seconds.".
  shown = std::stod(line.substr(44));
  EXPECT_GT(shown, 64 * 140 * 11 / 115200.0);
  // Rounding to two decimals can shift the value by up to 0.005, and 0.001 is left as slack.
  EXPECT_NEAR(shown, w.end_time - w.start_time, 0.006);
}

TEST(RunWriteSequence, F3WritesTheIndividualDataWithoutFileLineOrChecksum) {
  WriteRig w;
  std::vector<Page> data = {MakePage(0x0040, 1), MakePage(0x0080, 1)};
  w.rig.WriteFile("ID.SFL", SflFile(data));
  // A firmware image is present as well, so an F3 run that wrongly took it up would have something
  // to send.
  w.rig.WriteFile("APP.SFL", SflFile({MakePage(0x0000)}));
  w.Write(2);
  ExpectScreen(w, {"",
                   " It start synchronous detection. ",
                   " The synchronization came off. 00h OK !!",
                   " The synchronization came off. 5Ah OK !! ",
                   " It completed synchronous detection.",
                   " Now. It is writing an individual dater file.",
                   " It completed page $0080",
                   " The writing of flash ROM completed.",
                   TimeLine(w.end_time - w.start_time),
                   "   Press any key !! "});
  EXPECT_EQ(w.bells, 1);
  EXPECT_TRUE(w.FlashHolds(WriteRig::Expected(data)));
}

TEST(RunWriteSequence, F2WritesFirmwareThenIndividualDataWithOneWritingTime) {
  WriteRig w;
  // With F2 every page of the firmware file is sent, also those at or
  // above the start page.
  std::vector<Page> firmware = {MakePage(0x0000), MakePage(0x0041)};
  std::vector<Page> data = {MakePage(0x0040, 2), MakePage(0x0100, 2)};
  w.rig.WriteFile("APP.SFL", SflFile(firmware));
  w.rig.WriteFile("ID.SFL", SflFile(data));
  w.Write(1);
  ExpectScreen(w, {"",
                   " It start synchronous detection. ",
                   " The synchronization came off. 00h OK !!",
                   " The synchronization came off. 5Ah OK !! ",
                   " It completed synchronous detection.",
                   " Now.  It is writing Firmware application.",
                   " File = C:\\APP.SFL",
                   " It completed page $0000",
                   " Now. It is writing an individual dater file.",
                   " It completed page $0100",
                   " The writing of flash ROM completed.",
                   TimeLine(w.end_time - w.start_time),
                   "   Press any key !! "});
  // The four page numbers differ, so the flash would look the same whichever file went first. The
  // order is therefore checked on the frames sent.
  std::vector<Page> all = firmware;
  all.insert(all.end(), data.begin(), data.end());
  EXPECT_TRUE(w.FlashHolds(WriteRig::Expected(all)));
  // The firmware went first.
  auto wire = testing::ReadWire(w.port().sent());
  // Two pages from each file and no repeats make four frames; the count must hold before the
  // frames are indexed.
  ASSERT_EQ(wire.frames.size(), 4u);
  EXPECT_EQ(wire.frames[0].page, 0x0000);
  EXPECT_EQ(wire.frames[1].page, 0x0041);
  EXPECT_EQ(wire.frames[2].page, 0x0040);
}

TEST(RunWriteSequence, F2StopsAfterAFailedFirmwareFileWithoutOpeningTheDataFile) {
  target::TargetFaults faults;
  // Two refusals are enough to fail the single firmware page with code 3.
  faults.nak_frames = 2;
  WriteRig w(faults);
  w.rig.WriteFile("APP.SFL", SflFile({MakePage(0x0000)}));
  // The data file exists, so its absence cannot be the reason the second part does not start.
  w.rig.WriteFile("ID.SFL", SflFile({MakePage(0x0040)}));
  auto lines = w.Write(1);
  EXPECT_FALSE(testing::Contains(lines, " Now. It is writing an individual dater file."));
  EXPECT_EQ(w.app().write.NgCode, 3);
  EXPECT_FALSE(w.app().rt.file2.IsOpen());
}

TEST(RunWriteSequence, WithoutABoardOneFailureLineFiveBellsAndEverythingOff) {
  target::TargetFaults faults;
  faults.silent = true;
  WriteRig w(faults);
  w.rig.WriteFile("APP.SFL", SflFile({MakePage(0x0000)}));
  w.Write(3);
  ExpectScreen(w, {"",
                   " It start synchronous detection. ",
                   " The synchronization doesn't come off !!",
                   " It failed in the writing of flash ROM. NG!! ",
                   " The synchronization didn't come off in the rule time.",
                   "   Press any key !! "});
  // Two bells come from the failed synchronisation and five from the failure report.
  EXPECT_EQ(w.bells, 2 + 5);
  EXPECT_EQ(w.app().write.NgCode, 1);
  EXPECT_FALSE(w.app().rt.serial.IsOpen());
  EXPECT_FALSE(w.port().dtr());
  EXPECT_FALSE(w.port().rts());
  // Gave up after the 3 s of step 1, not before.
  EXPECT_GT(w.end_time - w.start_time, 3.0);
  // A second step of 3 s would pass this limit, so it also shows that step 2 was not tried.
  EXPECT_LT(w.end_time - w.start_time, 3.5);
}

TEST(RunWriteSequence, FailureLinesForEachCode) {
  // The codes the steps set are covered by the fault tests; an unknown
  // code gets its number on the line.
  struct Case {
    int code;
    const char* line;
  } cases[] = {{1, " The synchronization didn't come off in the rule time."},
               {2, " The ACK time-out error occurred."},
               {3, " The NACK error occurred."},
               {4, " The checksum error occurred."}};
  for (const Case& c : cases) {
    // Set up anew for each case, so one fault at a time is active and the code can be traced to
    // it.
    target::TargetFaults faults;
    if (c.code == 1) faults.silent = true;
    if (c.code == 2) faults.ack_delay = 1.5;
    if (c.code == 3) faults.nak_frames = 9;
    if (c.code == 4) faults.wrong_checksums = 9;
    WriteRig w(faults);
    w.rig.WriteFile("APP.SFL", SflFile({MakePage(0x0000)}));
    auto lines = w.Write(3);
    // With fewer than three lines the unsigned subtraction below would wrap round to a huge index.
    ASSERT_GE(lines.size(), 3u);
    // The report ends with the failure line, its cause and the key prompt, so counting from the
    // end works however many lines came before.
    EXPECT_EQ(lines[lines.size() - 3], " It failed in the writing of flash ROM. NG!!") << c.code;
    EXPECT_EQ(lines[lines.size() - 2], c.line) << c.code;
    EXPECT_EQ(w.app().write.NgCode, c.code);
  }
}

TEST(RunWriteSequence, AMissingImageThatTheOperatorCannotReplaceLeavesTheTargetOff) {
  WriteRig w;
  // No APP.SFL: the error trap asks for a path and a file name; the typed
  // name does not exist either, so the run is abandoned.
  w.rig.keyboard.At(5.0, keys::kEnter);  // path: keep
  // The name is typed one key at a time, between the Enter that keeps the path and the one that
  // ends the name.
  for (char c : std::string("NONE.SFL")) w.rig.keyboard.At(5.1, std::string(1, c));
  w.rig.keyboard.At(5.2, keys::kEnter);
  auto lines = w.Write(3);
  EXPECT_TRUE(w.returned_to_menu);
  EXPECT_FALSE(testing::Contains(lines, " The writing of flash ROM completed."));
  EXPECT_FALSE(w.app().rt.serial.IsOpen());
  EXPECT_FALSE(w.port().dtr());
  EXPECT_EQ(w.target().state(), target::TargetBoard::State::kOff);
}

TEST(RunWriteSequence, TheFileTheOperatorNamesForAMissingImageIsTheOneTheRefusalNames) {
  WriteRig w;
  // No APP.SFL: the operator names OTHER.SFL, whose first line is no page.
  w.rig.WriteFile("OTHER.SFL", SflFile(std::vector<std::string>{"+0003:0102"}));
  w.rig.keyboard.At(5.0, keys::kEnter);  // path: keep
  for (char c : std::string("OTHER.SFL")) w.rig.keyboard.At(5.1, std::string(1, c));
  w.rig.keyboard.At(5.2, keys::kEnter);
  auto lines = w.Write(3);
  // A page line has 262 characters: "+0003:" makes 6 and 128 bytes in hex make 256. The line
  // written here has 6 + 4 = 10.
  EXPECT_TRUE(testing::Contains(lines, " OTHER.SFL line 1 is not a page: 10 characters, not 262."));
  EXPECT_FALSE(testing::Contains(lines, " The writing of flash ROM completed."));
  EXPECT_EQ(w.app().write.NgCode, kImageRefused);
  EXPECT_FALSE(w.port().dtr());
}

}  // namespace
}  // namespace gx5t

namespace gx5t {
namespace {

TEST(RunWriteSequence, AMissingDataPathIsMendedInThePathDialogueAndTheImageOpensUnderTheNewPath) {
  WriteRig w;
  w.app().Config.SetConfigValue(kRowPath, "NOPE\\");
  std::vector<Page> firmware = {MakePage(0x0000), MakePage(0x0001)};
  // The image lies only under IMG, so the run can complete only if the second open uses the path
  // just typed.
  w.rig.WriteFile("IMG/APP.SFL", SflFile(firmware));
  // Code 76 at the open: the path dialogue, then the open again.
  for (char c : std::string("C:\\IMG")) w.rig.keyboard.At(5.0, std::string(1, c));
  w.rig.keyboard.At(5.1, keys::kEnter);
  auto lines = w.Write(3);
  // The path was typed without its closing backslash and is stored with one.
  EXPECT_EQ(w.app().Config.ConfigValue(kRowPath), "C:\\IMG\\");
  EXPECT_TRUE(testing::Contains(lines, " The writing of flash ROM completed."));
  EXPECT_TRUE(w.FlashHolds(WriteRig::Expected(firmware)));
}

}  // namespace
}  // namespace gx5t

namespace gx5t {
namespace {

// A failure the trap passes over while the image is read leaves pages
// unsent: the run must end as a failure, never as "completed".
TEST(RunWriteSequence, AnImageThatCannotBeReadWholeIsNeverReportedCompleted) {
  struct Case {
    const char* what;
    int code;
    bool at_open;
  } cases[] = {
      {"write-protected open", kPermissionDenied, true},
      {"general failure at the open", kOutOfMemory, true},
      {"disk error while reading", kDiskFull, false},
  };
  for (const Case& c : cases) {
    WriteRig w;
    std::vector<Page> firmware = {MakePage(0x0000), MakePage(0x0001), MakePage(0x0002)};
    w.rig.WriteFile("APP.SFL", SflFile(firmware));
    if (c.at_open) w.rig.files.FailOpen("APP.SFL", c.code);
    else w.rig.files.FailReadsAfter(1, c.code);
    // Five presses, one a second from 5.0 to 9.0, so that a case with several prompts still finds
    // a key for the later ones.
    for (int i = 0; i < 5; ++i) w.rig.keyboard.At(5.0 + i, "k");  // any key prompts
    auto lines = w.Write(3);
    EXPECT_FALSE(testing::Contains(lines, " The writing of flash ROM completed.")) << c.what;
    EXPECT_TRUE(testing::Contains(lines, " It failed in the writing of flash ROM. NG!!")) << c.what;
    // Three different file errors end in the same NG code 5; the line does not show the file
    // error's own code.
    EXPECT_TRUE(testing::Contains(lines, " ??? Error !! NG code = 5")) << c.what;
    EXPECT_FALSE(w.port().dtr()) << c.what;
  }
}

}  // namespace
}  // namespace gx5t
