// The host seams of the runs from a script: the line display under the
// real console, the serial trace decorator, the shared log, the stable
// device name.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "platform/host_log_file.h"
#include "platform/host_output.h"
#include "platform/line_display.h"
#include "platform/serial_trace.h"
#include "platform/virtual_clock.h"
#include "platform/virtual_keyboard.h"
#include "platform/virtual_serial.h"
#include "program/app.h"
#include "support/test_files.h"
#include "program/error_table.h"

namespace gx5t {
namespace {

struct DisplayRig {
  explicit DisplayRig(bool wrap_failures = true)
      : keys(clock),
        ports(clock),
        files(testing::MakeTestFiles(dir.path())),
        display([this](std::string_view line, bool failure) { out.push_back((failure ? "! " : "") + std::string(line)); },
                wrap_failures),
        app(Platform{clock, keys, display, *files, ports}, "") {
    app.rt.console.ViewPrint(13, 25);
  }
  testing::TempDir dir;
  VirtualClock clock;
  VirtualKeyboard keys;
  VirtualSerialPorts ports;
  std::unique_ptr<FileSystem> files;
  std::vector<std::string> out;
  LineDisplay display;
  App app;
};

TEST(LineDisplay, TheConsolesLinesComeOutOnceEachInOrderAlsoWhenTheRegionScrolls) {
  DisplayRig r;
  std::vector<std::string> expected;
  for (int i = 0; i < 40; ++i) {  // three times the 13 rows of the work area
    r.app.rt.console.Print(" Err CODE = ");
    r.app.rt.console.PrintLine(std::to_string(i) + " ");
    expected.push_back(" Err CODE = " + std::to_string(i) + " ");
  }
  r.app.rt.console.PrintLine();                          // an empty line gives none
  r.app.rt.console.PrintLine(std::string(45, ' '));      // nor an eraser line
  r.app.rt.console.PrintLine(std::string(80, 'x'));      // a full row is one line
  expected.push_back(std::string(80, 'x'));
  r.app.rt.console.Print("trailing, never ended");
  r.display.Finish();
  expected.push_back("trailing, never ended");
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.display.LastLine(), "trailing, never ended");
}

TEST(LineDisplay, WhatTheTrapPrintsIsMarkedAsAFailureReport) {
  DisplayRig r;
  r.app.rt.Unattended = true;
  InstallUnattendedAnswers(r.app);
  r.app.rt.MenuReady = true;
  r.app.rt.console.PrintLine(" before");
  bool ended = false;
  try {
    r.app.rt.file2.OpenForRead("MISSING.SFL");
  } catch (const ReturnToMenu&) {
    ended = true;
  }
  r.app.rt.console.PrintLine(" after");
  EXPECT_TRUE(ended) << "unattended, a missing file ends the run instead of asking";
  EXPECT_EQ(r.out, (std::vector<std::string>{" before", "!  Err CODE =  53 ", "!   File not found.", " after"}));
  EXPECT_EQ(r.display.LastLine(), " after");
}

// A failure's text longer than a row: wrapped at 80 columns for a terminal,
// one whole line for a file or a pipe; the work area's lines are rows either way.
TEST(LineDisplay, TheTrapsLinesAreWrappedOnlyForATerminal) {
  const std::string detail = "cannot connect to fixture-3:3001 (rfc2217://fixture-3:3001): Connection refused by the server";
  for (bool terminal : {true, false}) {
    DisplayRig r(terminal);
    r.app.rt.Unattended = true;
    InstallUnattendedAnswers(r.app);
    r.app.rt.MenuReady = true;
    r.app.rt.console.PrintLine(std::string(85, 'w'));
    EXPECT_THROW(r.app.rt.trap.Run([&] { throw DeviceFailure(kDeviceUnavailable, detail); }), ReturnToMenu);
    std::vector<std::string> advice;
    for (const std::string& line : r.out)
      if (line.rfind("! ", 0) == 0 && line.find("Err CODE") == std::string::npos) advice.push_back(line.substr(2));
    ASSERT_GE(r.out.size(), 2u);
    EXPECT_EQ(r.out[0], std::string(80, 'w'));
    EXPECT_EQ(r.out[1], std::string(5, 'w'));
    const std::string whole = "  " + detail;
    if (terminal)
      EXPECT_EQ(advice, (std::vector<std::string>{whole.substr(0, 80), whole.substr(80)}));
    else
      EXPECT_EQ(advice, std::vector<std::string>{whole});
  }
}

TEST(UnattendedTrap, ARepeatWouldChangeNothingSoItEndsTheRunAtOnce) {
  DisplayRig r;
  r.app.rt.Unattended = true;
  InstallUnattendedAnswers(r.app);
  int attempts = 0;
  EXPECT_THROW(r.app.rt.trap.Run([&] {
    ++attempts;
    throw Failure(kIllegalArgument);
  }),
               ReturnToMenu);
  EXPECT_EQ(attempts, 1);
  // The menu program (not unattended) before its menu exists goes on instead.
  DisplayRig menu;
  InstallErrorTable(menu.app);
  menu.keys.Type("x");
  menu.keys.Type("x");
  menu.keys.Type("x");
  int menu_attempts = 0;
  EXPECT_NO_THROW(menu.app.rt.trap.Run([&] {
    ++menu_attempts;
    throw Failure(kIllegalArgument);
  }));
  EXPECT_EQ(menu_attempts, 3);
}

class StringTrace : public TraceWriter {
 public:
  void Line(std::string_view line) override { lines.emplace_back(line); }
  void Flush() override { ++flushes; }
  std::vector<std::string> lines;
  int flushes = 0;
};

TEST(SerialTrace, RecordsEveryByteEachWayWithItsTimeAndEachChangeOfTheLines) {
  VirtualClock clock;
  VirtualSerialPorts ports(clock);
  StringTrace trace;
  clock.AdvanceTo(5);  // times count from the start of the trace
  TracingPorts traced(ports, clock, trace);
  SerialPort& port = traced.Port(1);
  clock.AdvanceTo(5.000250);
  port.SetModemLines(true, false);
  port.SetModemLines(true, false);  // no change, no event
  port.SetModemLines(false, true);  // a change of both at once
  port.SetSpeed(115200);
  const std::uint8_t out[] = {0x57, 0x00, 0xAB};
  port.Write(out, 3);
  ports.port(1).PeerSend(0x05);
  clock.AdvanceTo(5.010250);
  std::uint8_t in[8];
  const std::size_t n = port.Read(in, sizeof in);
  ASSERT_EQ(n, 1u);
  EXPECT_EQ(in[0], 0x05);
  EXPECT_EQ(port.Read(in, sizeof in), 0u);  // nothing read, no event
  port.SetModemLines(false, false);
  ports.Refuse(2, kDeviceUnavailable);
  EXPECT_THROW(traced.Port(2), Failure);
  ASSERT_EQ(trace.lines.size(), 9u);
  EXPECT_EQ(trace.lines[0].rfind("# gx5t serial trace", 0), 0u);
  EXPECT_EQ(trace.lines[1], "0 port 1 open");
  EXPECT_EQ(trace.lines[2], "250 port 1 lines DTR=1 RTS=0");
  EXPECT_EQ(trace.lines[3], "250 port 1 lines DTR=0 RTS=1");
  EXPECT_EQ(trace.lines[4], "250 port 1 speed 115200");
  EXPECT_EQ(trace.lines[5], "250 port 1 out 57 00 AB");
  EXPECT_EQ(trace.lines[6].substr(trace.lines[6].find(' ')), " port 1 in 05");
  EXPECT_GE(std::stol(trace.lines[6]), 10250);
  EXPECT_EQ(trace.lines[7].substr(trace.lines[7].find(' ')), " port 1 lines DTR=0 RTS=0");
  EXPECT_NE(trace.lines[8].find("port 2 failed 68"), std::string::npos) << trace.lines[8];
  EXPECT_EQ(&traced.Port(1), &port);  // the same device keeps its tracer
  // A failure of the port itself, then the lines dropped at the end.
  port.SetModemLines(true, true);
  ports.port(1).Vanish();
  EXPECT_THROW(port.Write(out, 1), Failure);
  traced.DropAllLines();
  ASSERT_EQ(trace.lines.size(), 12u);
  EXPECT_NE(trace.lines[10].find("port 1 failed 68"), std::string::npos) << trace.lines[10];
  EXPECT_EQ(trace.lines[11].substr(trace.lines[11].find(' ')), " port 1 lines dropped");
  // The inner ports are asked at every use (the host reopens a device
  // that vanished there); the same device keeps its tracer.
  ports.Refuse(1, kDeviceUnavailable);
  EXPECT_THROW(traced.Port(1), Failure);
  // The bytes went through: the peer saw them.
  EXPECT_EQ(ports.port(1).sent().size(), 3u);
}

// Tracing changes nothing of what the program is told: start-up opens its
// port only when the device is there, with or without a trace.
TEST(SerialTrace, AnAbsentDeviceIsAbsentThroughTheTraceToo) {
  VirtualClock clock;
  VirtualSerialPorts ports(clock);
  StringTrace trace;
  TracingPorts traced(ports, clock, trace);
  ports.Unplug(1);
  EXPECT_FALSE(traced.OpenIfPresent(1));
  EXPECT_TRUE(traced.OpenIfPresent(2));
  ports.Refuse(3, kDeviceUnavailable);  // there, but cannot be had
  EXPECT_THROW(traced.OpenIfPresent(3), Failure);
  ASSERT_EQ(trace.lines.size(), 3u);
  EXPECT_EQ(trace.lines[1], "0 port 2 open");
  EXPECT_NE(trace.lines[2].find("port 3 failed 68"), std::string::npos) << trace.lines[2];
}

TEST(SharedLog, ProcessesAppendingAtOnceLeaveEveryLineWhole) {
  testing::TempDir dir;
  const std::string log = dir.path() + "/boards.jsonl";
  constexpr int kWriters = 4, kLines = 200;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t pid = fork();
    if (pid == 0) {
      HostLogFile file(log);
      for (int i = 0; i < kLines; ++i)
        file.AppendLine( "{\"writer\":" + std::to_string(w) + ",\"line\":" + std::to_string(i) + ",\"pad\":\"" +
                                  std::string(3000, static_cast<char>('a' + w)) + "\"}");
      _exit(0);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::ifstream in(log);
  std::set<std::string> seen;
  int count = 0;
  for (std::string line; std::getline(in, line); ++count) {
    const auto w = line.find("\"writer\":");
    ASSERT_NE(w, std::string::npos) << line.substr(0, 80);
    const char letter = static_cast<char>('a' + (line[w + 9] - '0'));
    ASSERT_EQ(line, line.substr(0, line.find("\"pad\":\"") + 7) + std::string(3000, letter) + "\"}");
    seen.insert(line.substr(0, line.find(",\"pad\"")));
  }
  EXPECT_EQ(count, kWriters * kLines);
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kWriters * kLines));
}

}  // namespace
}  // namespace gx5t
