// An unattended write in virtual time against the simulated board: the
// outcome and exit status for each way a write can end, the lines apart
// by stream, the page total known before the first frame, the end key
// (a signal) in the middle of a write.
#include <gtest/gtest.h>

#include <stdexcept>

#include <sys/stat.h>

#include <csignal>

#include "cli/write_board.h"
#include "cli/write_command.h"
#include "runtime/sha256.h"
#include "runtime/text.h"
#include "cli_rig.h"

namespace gx5t {
namespace {

using testing::CliRig;
using testing::MakePage;
using testing::Page;
using testing::SflFile;

std::vector<Page> Pages(int count, int salt = 0) {
  std::vector<Page> pages;
  for (int i = 0; i < count; ++i) pages.push_back(MakePage(i, salt));
  return pages;
}

bool FlashHolds(CliRig& r, const std::vector<Page>& pages) {
  for (const Page& p : pages) {
    if (!r.board.board().flash().Written(p.number)) return false;
    const auto bytes = r.board.board().flash().Page(p.number);
    if (!std::equal(bytes.begin(), bytes.end(), p.bytes.begin())) return false;
  }
  return true;
}

struct EndCase {
  const char* name;
  target::TargetFaults faults;
  const char* image;     // "good", "empty", "missing"
  int status;
  int ng_code;
  const char* last_line;  // the last work-area line ("" for none in particular)
};

TEST(UnattendedWrite, EachWayAWriteEndsGivesItsStatus) {
  target::TargetFaults silent, nak, checksum, late_ack;
  silent.silent = true;
  nak.nak_frames = 2;
  checksum.wrong_checksums = 2;
  late_ack.ack_delay = 1.5;
  const EndCase cases[] = {
      {"good", {}, "good", 0, 0, " Firmware Checksum = $"},
      {"silent", silent, "good", 1, 1, " The synchronization didn't come off in the rule time."},
      {"ACK time-out", late_ack, "good", 2, 2, " The ACK time-out error occurred."},
      {"NAK twice", nak, "good", 3, 3, " The NACK error occurred."},
      {"wrong checksum twice", checksum, "good", 4, 4, " The checksum error occurred."},
      {"empty image", {}, "empty", 5, 5, " ??? Error !! NG code ="},
      {"missing image", {}, "missing", 5, 0, ""},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.name);
    CliRig r(c.faults);
    r.dir.Write("BOARD.CFG", testing::BoardConfig());
    const auto pages = Pages(8);
    if (std::string(c.image) == "good") r.dir.Write("APP.SFL", SflFile(pages));
    if (std::string(c.image) == "empty") r.dir.Write("APP.SFL", "; no page here\r\n");
    WriteOutcome o;
    ASSERT_NO_THROW(o = r.Write()) << "the write waited for a key";
    EXPECT_EQ(WriteExitStatus(o, 0), c.status) << o.message;
    EXPECT_EQ(o.ng_code, c.ng_code);
    EXPECT_EQ(o.completed, c.status == 0);
    EXPECT_FALSE(r.Shows("   Press any key !! ")) << "a prompt no one can answer";
    if (*c.last_line) {
      ASSERT_FALSE(r.lines.empty());
      EXPECT_EQ(r.lines.back().rfind(c.last_line, 0), 0u) << r.lines.back();
    }
    EXPECT_EQ(FlashHolds(r, pages), c.status == 0);
    // Whatever the end, the board is left without power.
    EXPECT_FALSE(r.ports.port(1).dtr());
    EXPECT_FALSE(r.ports.port(1).rts());
  }
}

TEST(UnattendedWrite, AMissingImageEndsTheRunWithTheTrapMessageOnItsOwnStream) {
  CliRig r;
  r.dir.Write("BOARD.CFG", testing::BoardConfig());
  const WriteOutcome o = r.Write();
  EXPECT_EQ(WriteExitStatus(o, 0), exit_status::kImage);
  ASSERT_TRUE(o.failure);
  EXPECT_EQ(o.failure->code, kFileNotFound);
  EXPECT_EQ(r.failure_lines, (std::vector<std::string>{" Err CODE =  53 ", "  File not found."}));
  // No dialogue: no path question, no listing, no file name question.
  for (const auto& line : r.lines) EXPECT_EQ(line.find("Input FILE NAME"), std::string::npos) << line;
  EXPECT_NE(o.message.find("53"), std::string::npos) << o.message;
}

TEST(UnattendedWrite, AConfigurationThatCannotBeReadIsStatusSevenAndTouchesNoBoard) {
  CliRig r({}, "NONE.CFG");
  r.dir.Write("APP.SFL", SflFile(Pages(2)));
  const WriteOutcome o = r.Write();
  EXPECT_EQ(WriteExitStatus(o, 0), exit_status::kConfiguration);
  EXPECT_EQ(o.stage, WriteStage::kConfiguration);
  EXPECT_TRUE(r.observer.started.empty());
  EXPECT_TRUE(r.ports.port(1).sent().empty());
}

// A configuration whose reading fails half-way: the trap goes on after
// the failure, start-up ends with what was read, and the run ends there as
// the configuration's fault, before a byte goes to the board.
TEST(UnattendedWrite, AConfigurationReadThatFailsHalfWayIsStatusSevenAndTouchesNoBoard) {
  CliRig r;
  r.dir.Write("BOARD.CFG", testing::BoardConfig());
  r.dir.Write("APP.SFL", SflFile(Pages(2)));
  r.faulty_files.FailReadsAfter(10, kOutOfMemory);  // after all but ID and END; the trap goes on
  const WriteOutcome o = r.Write();
  EXPECT_EQ(WriteExitStatus(o, 0), exit_status::kConfiguration) << o.message;
  ASSERT_TRUE(o.failure);
  EXPECT_EQ(o.failure->code, kOutOfMemory);
  EXPECT_TRUE(r.observer.started.empty());
  EXPECT_TRUE(r.ports.port(1).sent().empty());
}

// A seam that throws what no trap knows, in the middle of the write: an
// internal fault (70), never a completed write, the board left unpowered.
TEST(UnattendedWrite, AnInternalFaultInTheMiddleIsStatus70AndLeavesTheBoardOff) {
  struct Breaking : testing::RecordingObserver {
    void PageDone(std::uint32_t page, int done, int total, double seconds) override {
      RecordingObserver::PageDone(page, done, total, seconds);
      if (done == 2) throw std::runtime_error("the reporter broke");
    }
  } breaking;
  CliRig r;
  r.dir.Write("BOARD.CFG", testing::BoardConfig());
  r.dir.Write("APP.SFL", SflFile(Pages(8)));
  const WriteOutcome o = WriteBoard(r.app, 3, breaking);
  EXPECT_EQ(WriteExitStatus(o, 0), exit_status::kInternal);
  EXPECT_FALSE(o.completed);
  EXPECT_NE(o.message.find("internal fault"), std::string::npos) << o.message;
  EXPECT_NE(o.message.find("the reporter broke"), std::string::npos) << o.message;
  EXPECT_EQ(breaking.dones.size(), 2u);
  EXPECT_FALSE(r.ports.port(1).dtr());
  EXPECT_FALSE(r.ports.port(1).rts());
}

// Entries no write can run on are named, before a byte goes to any board.
TEST(UnattendedWrite, EntriesNoWriteCanRunOnAreNamedAsTheConfigurationsFault) {
  auto config = [](const std::string& machine, const std::string& port, const std::string& speed_line,
                   const std::string& bo, const std::string& address_line = "FLASH WRITING LAST ADDRESS=1FFFF;\r\n") {
    return "SANYO Flash ROM Writing soft GX5.EXE CONFIG File\r\nPC$=" + machine + ";\r\nCOM_PORT=" + port +
           ";\r\nINDIVIDUAL_DATA_START_PAGE=40;\r\n" + speed_line + "APP_PRG=APP.SFL;\r\nBO$=" + bo + ";\r\nPATH$=;\r\n" +
           address_line + "END\r\n";
  };
  auto address = [](const std::string& value) { return "FLASH WRITING LAST ADDRESS=" + value + ";\r\n"; };
  const std::string good_speed = "COM_SPEED= 115200 bps;\r\n";
  struct Case {
    const char* name;
    std::string text;
    const char* message;
  } cases[] = {
      {"no COM port", config("I", "", good_speed, "48"), "the configuration has no COM_PORT entry (1 to 4)"},
      {"COM port 7", config("I", "7", good_speed, "48"), "COM_PORT=7: not a COM port (1 to 4)"},
      {"no speed entry", config("I", "1", "", "48"), "the configuration has no COM_SPEED entry"},
      {"speed 0", config("I", "1", "COM_SPEED= 0 bps;\r\n", "48"), "COM_SPEED= 0 BPS: not a speed above 0 bit/s"},
      {"speed -9600", config("I", "1", "COM_SPEED=-9600 bps;\r\n", "48"), "COM_SPEED=-9600 BPS: not a speed above 0"},
      {"speed of type N 0", config("N", "1", "COM_SPEED= 0 bps;\r\n", "96"), "COM_SPEED= 0 BPS: not a speed"},
      // Speeds the link would run at another speed than shown: above
      // 115200 the divisor is 0 (2 bit/s), below 452 more than 8 bits,
      // 46080 and 10473 no whole divisor.
      {"speed 230400", config("I", "1", "COM_SPEED= 230400 bps;\r\n", "48"),
       "COM_SPEED= 230400 BPS: not 115200 / a divisor 1 to 255 (such as 9600)"},
      {"speed 450", config("I", "1", "COM_SPEED= 450 bps;\r\n", "48"), "COM_SPEED= 450 BPS: not 115200 / a divisor"},
      {"speed 46080", config("I", "1", "COM_SPEED= 46080 bps;\r\n", "48"), "COM_SPEED= 46080 BPS: not 115200 /"},
      {"speed 10473", config("I", "1", "COM_SPEED= 10473 bps;\r\n", "48"), "COM_SPEED= 10473 BPS: not 115200 /"},
      {"type N without BO$", config("N", "1", good_speed, ""), "BO$=: machine type N opens COM1 at BO$"},
      {"type N at BO$ 9999", config("N", "1", good_speed, "9999"), "BO$=9999: machine type N"},
      // A last address that is not one would stop the write at page 0 and
      // call it complete.
      {"no last address", config("I", "1", good_speed, "48", ""), "no FLASH WRITING LAST ADDRESS entry"},
      {"empty last address", config("I", "1", good_speed, "48", address("")), "no FLASH WRITING LAST ADDRESS entry"},
      {"0x last address", config("I", "1", good_speed, "48", address("0x1FFFF")),
       "FLASH WRITING LAST ADDRESS=0X1FFFF: not a hexadecimal address 0 to 7FFF7F"},
      {"blank before the address", config("I", "1", good_speed, "48", address(" 1FFFF")),
       "FLASH WRITING LAST ADDRESS= 1FFFF: not a hexadecimal address"},
      {"address past page FFFE", config("I", "1", good_speed, "48", address("2000000")),
       "FLASH WRITING LAST ADDRESS=2000000: not a hexadecimal address"},
      {"type N without a last address", config("N", "1", good_speed, "1152", ""), "no FLASH WRITING LAST ADDRESS"},
  };
  for (const Case& c : cases) {
    for (const bool check : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (check ? " (check)" : " (write)"));
      CliRig r;
      r.dir.Write("BOARD.CFG", c.text);
      r.dir.Write("APP.SFL", SflFile(Pages(64)));
      const WriteOutcome o = check ? CheckBoard(r.app, 3, r.observer) : r.Write();
      EXPECT_FALSE(o.checked);
      EXPECT_EQ(WriteExitStatus(o, 0), exit_status::kConfiguration) << o.message;
      EXPECT_EQ(o.message.rfind(c.message, 0), 0u) << o.message;
      EXPECT_TRUE(r.observer.started.empty());
      EXPECT_TRUE(r.ports.port(1).sent().empty());
      EXPECT_FALSE(r.board.board().flash().Written(0));
    }
  }
  // Machine type N takes no COM_SPEED: a configuration without one, or
  // with one no divisor serves, writes at BO$; type I writes at a speed
  // of a divisor 1 to 255.
  for (const std::string& text : {config("N", "", "", "1152"), config("N", "1", "COM_SPEED= 230400 bps;\r\n", "1152"),
                                  config("I", "1", "COM_SPEED= 10472 bps;\r\n", "48"),
                                  config("I", "1", "COM_SPEED= 451 bps;\r\n", "48")}) {
    SCOPED_TRACE(text);
    CliRig n;
    n.dir.Write("BOARD.CFG", text);
    n.dir.Write("APP.SFL", SflFile(Pages(2)));
    const WriteOutcome written = n.Write();
    EXPECT_EQ(WriteExitStatus(written, 0), exit_status::kCompleted) << written.message;
  }
}

// A name that leads to no file (a FIFO, a directory) is refused before it
// is opened, and blamed on the file it is: not on a device.
TEST(UnattendedWrite, AConfigurationOrImageThatIsNoFileIsThatFilesFaultNotADevices) {
  {
    CliRig r;
    ASSERT_EQ(mkfifo((r.dir.path() + "/BOARD.CFG").c_str(), 0600), 0);
    const WriteOutcome o = r.Write();
    EXPECT_EQ(WriteExitStatus(o, 0), exit_status::kConfiguration) << o.message;
    EXPECT_NE(o.message.find("BOARD.CFG is a FIFO"), std::string::npos) << o.message;
  }
  for (const bool fifo : {true, false}) {
    SCOPED_TRACE(fifo ? "FIFO" : "directory");
    CliRig r;
    r.dir.Write("BOARD.CFG", testing::BoardConfig());
    const std::string image = r.dir.path() + "/APP.SFL";
    ASSERT_EQ(fifo ? mkfifo(image.c_str(), 0600) : mkdir(image.c_str(), 0700), 0);
    const WriteOutcome o = r.Write();
    EXPECT_EQ(WriteExitStatus(o, 0), exit_status::kImage) << o.message;
    EXPECT_NE(o.message.find(fifo ? "is a FIFO" : "is a directory"), std::string::npos) << o.message;
    EXPECT_FALSE(r.board.board().flash().Written(0));
  }
}

// As if the menu program were started in the configuration's directory:
// the image beside the configuration is written, not one of the same name
// where the script runs.
TEST(UnattendedWrite, AConfigurationElsewhereFindsItsImagesBesideIt) {
  for (const char* name : {"bench/BOARD.CFG", "bench\\board.cfg", "\\bench\\BOARD.CFG"}) {
    SCOPED_TRACE(name);
    CliRig r({}, name);
    const auto pages = Pages(3, 7);
    r.dir.Write("bench/BOARD.CFG", testing::BoardConfig());
    r.dir.Write("bench/APP.SFL", SflFile(pages));
    r.dir.Write("APP.SFL", SflFile(Pages(3, 1)));
    const WriteOutcome o = r.Write();
    EXPECT_EQ(WriteExitStatus(o, 0), exit_status::kCompleted) << o.message;
    EXPECT_TRUE(FlashHolds(r, pages));
    EXPECT_EQ(UpperAZ(r.app.start.ConfigFileName).substr(r.app.start.ConfigFileName.size() - 16), "\\BENCH\\BOARD.CFG");
  }
  CliRig missing({}, "nowhere/BOARD.CFG");
  const WriteOutcome o = missing.Write();
  EXPECT_EQ(WriteExitStatus(o, 0), exit_status::kConfiguration) << o.message;
}

// A check does all a write does before the first line change and stops:
// what it finds gives the write's status; nothing reaches the board.
TEST(UnattendedCheck, StopsBeforeTheFirstLineChangeWithTheStatusTheWriteWouldHave) {
  struct Case {
    const char* name;
    const char* image;  // "good", "empty", "refused", "missing"
    bool device_refused;
    int status;
  } cases[] = {
      {"ready", "good", false, 0},       {"no page", "empty", false, exit_status::kImage},
      {"a line the writer refuses", "refused", false, exit_status::kImage},
      {"missing image", "missing", false, exit_status::kImage},
      {"refused device", "good", true, exit_status::kDevice},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CliRig r;
    r.dir.Write("BOARD.CFG", testing::BoardConfig());
    const std::string image = c.image;
    if (image == "good") r.dir.Write("APP.SFL", SflFile(Pages(4)));
    if (image == "empty") r.dir.Write("APP.SFL", "; no page here\r\n");
    if (image == "refused") r.dir.Write("APP.SFL", SflFile(Pages(2)) + "+0002:00FF\r\n");
    if (c.device_refused) r.ports.Refuse(1, kDeviceUnavailable);
    const WriteOutcome o = CheckBoard(r.app, 3, r.observer);
    EXPECT_EQ(o.checked, c.status == 0) << o.message;
    EXPECT_EQ(o.checked ? 0 : WriteExitStatus(o, 0), c.status) << o.message;
    EXPECT_TRUE(r.ports.port(1).sent().empty());
    EXPECT_FALSE(r.ports.port(1).dtr());
    EXPECT_FALSE(r.ports.port(1).rts());
    EXPECT_FALSE(r.board.board().flash().Written(0));
  }
  CliRig fault;
  fault.dir.Write("BOARD.CFG", "PC$=I;\r\nCOM_PORT=9;\r\nCOM_SPEED= 115200 bps;\r\nEND\r\n");
  const WriteOutcome o = CheckBoard(fault.app, 3, fault.observer);
  EXPECT_EQ(WriteExitStatus(o, 0), exit_status::kConfiguration) << o.message;
}

TEST(UnattendedWrite, ARefusedDeviceIsStatusSix) {
  CliRig r;
  r.dir.Write("BOARD.CFG", testing::BoardConfig());
  r.dir.Write("APP.SFL", SflFile(Pages(2)));
  r.ports.Refuse(1, kDeviceUnavailable);
  const WriteOutcome o = r.Write();
  EXPECT_EQ(WriteExitStatus(o, 0), exit_status::kDevice) << o.message;
  EXPECT_FALSE(o.completed);
}

// A read the trap passes over leaves the image unread: the result names
// that read's own reason, not a line of the screen nor what followed from it.
TEST(UnattendedWrite, AnImageReadFailureIsStatusFiveWithItsOwnReason) {
  CliRig r;
  r.dir.Write("BOARD.CFG", testing::BoardConfig());
  r.dir.Write("APP.SFL", testing::PageLine(MakePage(0)) + "\r\n" + std::string(kMaxLineLength + 10, '0') + "\r\n" +
                             testing::PageLine(MakePage(1)) + "\r\n");
  const WriteOutcome o = r.Write();
  EXPECT_EQ(WriteExitStatus(o, 0), exit_status::kImage) << o.message;
  EXPECT_FALSE(o.completed);
  EXPECT_NE(o.message.find("APP.SFL line 2: longer than"), std::string::npos) << o.message;
  EXPECT_FALSE(r.ports.port(1).dtr());
}

// The record names each image by the bytes the write read and sent: not
// by the plan's earlier reading of the file, nor by the file as it stands
// when the record is made.
TEST(UnattendedWrite, TheRecordNamesTheImageByTheBytesWritten) {
  const std::vector<Page> planned = Pages(3, 1), written = Pages(3, 2), after = Pages(3, 3);
  struct ReplacingObserver : WriteObserver {
    testing::TempDir& dir;
    std::string text;
    ReplacingObserver(testing::TempDir& d, std::string t) : dir(d), text(std::move(t)) {}
    // After the plan has read the image, before the sequence opens it.
    void Started(const WritePlan&) override { dir.Write("APP.SFL", text); }
  };
  CliRig r;
  r.dir.Write("BOARD.CFG", testing::BoardConfig());
  r.dir.Write("APP.SFL", SflFile(planned));
  ReplacingObserver observer(r.dir, SflFile(written));
  const WriteOutcome o = WriteBoard(r.app, kWriteFirmware, observer);
  r.display.Finish();
  ASSERT_TRUE(o.completed) << o.message;
  ASSERT_TRUE(FlashHolds(r, written));
  r.dir.Write("APP.SFL", SflFile(after));  // replaced again before the record is made
  RecordImage image;
  image.path = "/w/APP.SFL";
  const std::vector<RecordImage> recorded = RecordedImages({image}, o);
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].sha256, Sha256Hex(SflFile(written)));
  EXPECT_EQ(recorded[0].pages, 3);
  // A write that never reaches the image names it by the plan's reading.
  target::TargetFaults silent;
  silent.silent = true;
  CliRig unsynced(silent);
  unsynced.dir.Write("BOARD.CFG", testing::BoardConfig());
  unsynced.dir.Write("APP.SFL", SflFile(planned));
  const WriteOutcome no_sync = unsynced.Write();
  EXPECT_EQ(no_sync.ng_code, kNgNoSync);
  EXPECT_EQ(RecordedImages({image}, no_sync)[0].sha256, Sha256Hex(SflFile(planned)));
}

TEST(UnattendedWrite, TheTotalIsKnownBeforeTheFirstFrameAndEveryPageIsReported) {
  struct ModeCase {
    int mode;
    int total;  // APP.SFL: pages 0-5 and 40h-41h (start page 40h); ID.SFL: 3 pages
  } cases[] = {{3, 6}, {1, 11}, {2, 3}};
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.mode);
    CliRig r;
    r.dir.Write("BOARD.CFG", testing::BoardConfig());
    auto app_pages = Pages(6);
    app_pages.push_back(MakePage(0x40));
    app_pages.push_back(MakePage(0x41));
    r.dir.Write("APP.SFL", SflFile(app_pages));
    r.dir.Write("ID.SFL", SflFile(std::vector<Page>{MakePage(0x50, 1), MakePage(0x51, 1), MakePage(0x52, 1)}));
    const WriteOutcome o = r.Write(c.mode);
    EXPECT_EQ(WriteExitStatus(o, 0), 0) << o.message;
    ASSERT_EQ(r.observer.started.size(), 1u);
    EXPECT_EQ(r.observer.started[0].total, c.total);
    EXPECT_EQ(static_cast<int>(r.observer.pages.size()), c.total);
    EXPECT_EQ(o.pages_done, c.total);
    for (int total : r.observer.totals) EXPECT_EQ(total, c.total);
    // The frames on the wire are the pages reported, in order.
    const auto wire = testing::ReadWire(r.ports.port(1).sent());
    ASSERT_EQ(wire.frames.size(), r.observer.pages.size());
    for (std::size_t i = 0; i < wire.frames.size(); ++i)
      EXPECT_EQ(static_cast<std::uint32_t>(wire.frames[i].page), r.observer.pages[i]);
  }
}

TEST(UnattendedWrite, TheStopMarkerAndTheStartPageLimitTheTotalAsTheyLimitTheWrite) {
  CliRig r;
  // Last address 27Fh: the marker is +0005, so pages 5 on are not read.
  r.dir.Write("BOARD.CFG", testing::BoardConfig("APP.SFL", "40", "27F"));
  std::vector<std::string> lines;
  for (const Page& p : Pages(8)) lines.push_back(testing::PageLine(p));
  lines.insert(lines.begin() + 5, "+0005");
  r.dir.Write("APP.SFL", SflFile(lines));
  const WriteOutcome o = r.Write();
  EXPECT_EQ(WriteExitStatus(o, 0), 0) << o.message;
  EXPECT_EQ(r.observer.started.at(0).total, 5);
  EXPECT_EQ(o.pages_done, 5);
}

TEST(UnattendedWrite, TheEndKeyInTheMiddleEndsTheWriteWithTheLinesLowAndTheSignalsStatus) {
  for (int signal : {SIGINT, SIGTERM}) {
    CliRig r;
    r.dir.Write("BOARD.CFG", testing::BoardConfig());
    r.dir.Write("APP.SFL", SflFile(Pages(60)));
    // Synchronised after about 70 ms; the write then runs about 13 ms a page.
    r.keyboard.At(0.3, keys::kEsc);
    const WriteOutcome o = r.Write();
    EXPECT_TRUE(o.ended_by_key);
    EXPECT_EQ(WriteExitStatus(o, signal), 128 + signal);
    EXPECT_GT(o.pages_done, 0);
    EXPECT_LT(o.pages_done, 60);
    EXPECT_FALSE(r.ports.port(1).dtr());
    EXPECT_FALSE(r.ports.port(1).rts());
    EXPECT_FALSE(r.app.rt.serial.IsOpen());
    EXPECT_FALSE(r.app.rt.file2.IsOpen());
  }
}

TEST(UnattendedWrite, ExitStatusPrecedence) {
  WriteOutcome o;
  o.stage = WriteStage::kWrite;
  o.failure = DeviceFailure(kPermissionDenied, "cannot open /dev/ttyUSB0: join the dialout group");
  EXPECT_EQ(WriteExitStatus(o, 0), exit_status::kDevice);  // a device before the stage
  o.failure = Failure(kPermissionDenied, "APP.SFL");
  EXPECT_EQ(WriteExitStatus(o, 0), exit_status::kImage);
  o.failure = Failure(kBadFileName, "APP.SFL is a directory, not a file", "APP.SFL is a directory, not a file");
  EXPECT_EQ(WriteExitStatus(o, 0), exit_status::kImage);  // advice alone makes no device
  o.stage = WriteStage::kConfiguration;
  EXPECT_EQ(WriteExitStatus(o, 0), exit_status::kConfiguration);
  o.ended_by_key = true;
  EXPECT_EQ(WriteExitStatus(o, SIGTERM), 143);  // the signal before everything
}

}  // namespace
}  // namespace gx5t
