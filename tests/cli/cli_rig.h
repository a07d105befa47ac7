#pragma once
// An unattended write in virtual time: the configuration BOARD.CFG and its
// images in a temporary directory (drive C:), the simulated board on COM1,
// a keyboard no one types at (a wait for a key ends the test with
// ScriptSpent), and the unattended display's lines kept apart: the work
// area's and the failure reports'.
#include <memory>
#include <string>
#include <vector>

#include "cli/write_board.h"
#include "platform/faulty_files.h"
#include "platform/line_display.h"
#include "platform/virtual_clock.h"
#include "platform/virtual_keyboard.h"
#include "platform/virtual_serial.h"
#include "support/write_rig.h"
#include "program/app.h"
#include "target/virtual_target.h"
#include "support/test_files.h"

namespace gx5t::testing {

inline std::string BoardConfig(const std::string& app_prg = "APP.SFL", const std::string& start_page = "40",
                               const std::string& last_address = "1FFFF") {
  return "SANYO Flash ROM Writing soft GX5.EXE CONFIG File\r\nPC$=I;\r\nCOM_PORT=1;\r\n"
         "INDIVIDUAL_DATA_FILE=ID.SFL;\r\nINDIVIDUAL_DATA_START_PAGE=" + start_page +
         ";\r\nCOM_SPEED= 115200 bps;\r\nAPP_PRG=" + app_prg + ";\r\nBO$=48;\r\nPATH$=;\r\n"
         "FLASH WRITING LAST ADDRESS=" + last_address + ";\r\nID=;\r\nEND\r\n";
}

class RecordingObserver : public WriteObserver {
 public:
  void Started(const WritePlan& plan) override { started.push_back(plan); }
  void PageDone(std::uint32_t page, int done, int total, double) override {
    pages.push_back(page);
    dones.push_back(done);
    totals.push_back(total);
  }
  std::vector<WritePlan> started;
  std::vector<std::uint32_t> pages;
  std::vector<int> dones, totals;
};

class CliRig {
 public:
  explicit CliRig(target::TargetFaults faults = {}, std::string config = "BOARD.CFG")
      : clock(1e-5),
        keyboard(clock),
        ports(clock),
        files(MakeTestFiles(dir.path())),
        faulty_files(*files),
        display([this](std::string_view line, bool failure) {
          (failure ? failure_lines : lines).emplace_back(line);
        }),
        board(clock, ports.port(1), std::move(faults)),
        app(Platform{clock, keyboard, display, faulty_files, ports}, std::move(config)) {}

  WriteOutcome Write(int mode = 3) {
    WriteOutcome outcome = WriteBoard(app, mode, observer);
    display.Finish();
    return outcome;
  }
  bool Shows(const std::string& line) const {
    for (const auto& l : lines)
      if (l == line) return true;
    return false;
  }

  TempDir dir;
  VirtualClock clock;
  VirtualKeyboard keyboard;
  VirtualSerialPorts ports;
  std::unique_ptr<FileSystem> files;
  FaultyFileSystem faulty_files;  // fails nothing until told to
  std::vector<std::string> lines, failure_lines;
  LineDisplay display;
  target::VirtualTarget board;
  App app;
  RecordingObserver observer;
};

}  // namespace gx5t::testing
