// The network serial port against Debian's real ser2net: an RFC 2217
// accepter on a loopback port, started and stopped by each test, whose
// device is a pseudo-terminal. The test holds the pty's master, so it sees
// what reaches the device and reads back the line settings ser2net made
// there (termios2); a whole write goes through ser2net to gx5t-target.
// Servers that refuse, vanish or say nothing are plain sockets in the test.
#include "platform/rfc2217_port.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "platform/failure.h"
#include "platform/host_clock.h"
#include "platform/host_exit.h"
#include "platform/host_files.h"
#include "platform/host_serial_ports.h"
#include "platform/prompt_answerer.h"
#include "platform/rfc2217_termios2.h"
#include "platform/virtual_clock.h"
#include "platform/virtual_display.h"
#include "platform/virtual_keyboard.h"
#include "serial/line_control.h"
#include "program/com_test_menu.h"
#include "program/app.h"
#include "runtime/error_trap.h"
#include "support/ser2net_process.h"
#include "support/target_process.h"
#include "support/write_setup.h"
#include "support/real_time_rig.h"

namespace gx5t {
namespace {

using target::Ser2netProcess;
using target::Ser2netSettings;
using testing::BuiltProgram;
using testing::HostWriteRig;
using testing::Pty;

std::vector<std::uint8_t> EveryByteValueTwice() {
  std::vector<std::uint8_t> bytes;
  for (int round = 0; round < 2; ++round)
    for (int v = 0; v < 256; ++v) bytes.push_back(static_cast<std::uint8_t>(round ? 255 - v : v));
  return bytes;  // ... FE FF FF FE ...: IAC twice in a row in the middle
}

std::vector<std::uint8_t> ReadFromPort(Rfc2217Port& port, Clock& clock, std::size_t n, double seconds = 3.0) {
  std::vector<std::uint8_t> got;
  const double until = clock.Now() + seconds;
  while (got.size() < n && clock.Now() < until) {
    std::uint8_t buffer[512];
    std::size_t r = port.ReadWithin(buffer, sizeof buffer, until);
    got.insert(got.end(), buffer, buffer + r);
  }
  return got;
}

// A port on 127.0.0.1 that nothing listens on at the moment.
int UnusedLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

// A loopback listener for servers that misbehave: it never accepts (the
// kernel completes the connection all the same), or, with `answer`, it
// accepts one connection and sends `answer` to whatever arrives.
class FakeServer {
 public:
  explicit FakeServer(std::vector<std::uint8_t> answer = {}) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 4) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      throw std::runtime_error("no listener");
    port_ = ntohs(a.sin_port);
    if (answer.empty()) return;
    thread_ = std::thread([this, answer] {
      pollfd p{fd_, POLLIN, 0};
      while (!stop_ && poll(&p, 1, 20) == 0) {
      }
      if (stop_) return;
      int c = accept(fd_, nullptr, nullptr);
      while (!stop_) {
        pollfd q{c, POLLIN, 0};
        if (poll(&q, 1, 20) <= 0) continue;
        char buffer[256];
        if (recv(c, buffer, sizeof buffer, 0) <= 0) break;
        send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
      }
      close(c);
    });
  }
  ~FakeServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    close(fd_);
  }
  std::string address() const { return "rfc2217://127.0.0.1:" + std::to_string(port_); }
  std::string host_port() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(Rfc2217Address, TellsNetworkPortsFromDevices) {
  EXPECT_TRUE(IsRfc2217Address("rfc2217://127.0.0.1:2000"));
  EXPECT_TRUE(IsRfc2217Address("rfc2217://[::1]:2000"));
  EXPECT_FALSE(IsRfc2217Address("/dev/ttyUSB0"));
  EXPECT_FALSE(IsRfc2217Address("telnet://host:23"));
  HostClock clock;
  for (const char* bad : {"rfc2217://", "rfc2217://host", "rfc2217://host:", "rfc2217://:2000",
                          "rfc2217://host:70000", "rfc2217://host:20x0", "rfc2217://[::1:2000"}) {
    try {
      Rfc2217Port port(clock, bad);
      ADD_FAILURE() << bad << " was taken";
    } catch (const Failure& f) {
      EXPECT_EQ(f.code, kDeviceUnavailable) << bad;
      EXPECT_NE(std::string(f.what()).find("rfc2217://HOST:PORT"), std::string::npos) << f.what();
    }
  }
}

TEST(Rfc2217OverSer2net, EveryByteValueCrossesBothWaysUnchanged) {
  Pty pty;
  Ser2netProcess server(pty.path());
  HostClock clock;
  Rfc2217Port port(clock, server.address());
  const auto bytes = EveryByteValueTwice();

  port.Write(bytes.data(), bytes.size());
  EXPECT_EQ(pty.Read(bytes.size()), bytes);

  pty.Write(bytes);
  EXPECT_EQ(ReadFromPort(port, clock, bytes.size()), bytes);

  // Discarded input is gone; what comes after it arrives.
  pty.Write({1, 2, 3});
  usleep(200000);  // the bytes reach the port's socket
  port.DiscardInput();
  pty.Write({0xFF, 7});
  EXPECT_EQ(ReadFromPort(port, clock, 2), (std::vector<std::uint8_t>{0xFF, 7}));
}

// The rates 115200 / n that the configuration gives, standard or not.
TEST(Rfc2217OverSer2net, SpeedAnd8N2ReachTheDevice) {
  Pty pty;
  Ser2netProcess server(pty.path());  // configured 9600n81 on its own
  HostClock clock;
  Rfc2217Port port(clock, server.address());
  for (unsigned divisor : {1u, 2u, 3u, 7u, 11u, 12u, 384u}) {
    const unsigned speed = 115200 / divisor;
    port.SetSpeed(speed);
    EXPECT_EQ(port.Speed(), speed);
    testing::LineSettings device;
    ASSERT_TRUE(testing::ReadLineSettings(pty.master(), &device));
    EXPECT_EQ(device.output_speed, speed) << "divisor " << divisor;
    EXPECT_EQ(device.input_speed, speed) << "divisor " << divisor;
    EXPECT_TRUE(device.eight_bits);
    EXPECT_TRUE(device.two_stop_bits);
    EXPECT_FALSE(device.parity);
    EXPECT_FALSE(device.hardware_flow);
    EXPECT_FALSE(device.software_flow);
  }
}

std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The lines of `path` once it has `count` of them, or after 2 s: ser2net
// switches a line when the command reaches it, which may be after the
// tool has gone on (a command whose confirmation it did not wait for).
std::vector<std::string> LinesOnceThere(const std::string& path, std::size_t count) {
  std::vector<std::string> lines;
  for (const double until = MonotonicSeconds() + 2; MonotonicSeconds() < until; usleep(10000)) {
    lines = Lines(path);
    if (lines.size() >= count) break;
  }
  return lines;
}

// ser2net with its pseudo-terminal given the modem lines of a UART (a
// library loaded into ser2net), each change of DTR and RTS logged to
// `modem_log` as a line "DTR=d RTS=r".
Ser2netSettings ModemLinesLoggedTo(const std::string& modem_log) {
  Ser2netSettings settings;
  settings.environment = {std::string("LD_PRELOAD=") + GX5T_PTY_MODEM_LINES, "GX5T_MODEM_LOG=" + modem_log};
  return settings;
}

// ser2net serving a pty that the test holds, given the modem lines as above.
struct ModemLineServer {
  testing::TempDir dir;
  const std::string modem_log = dir.path() + "/modem.log";
  Pty pty;
  Ser2netProcess server{pty.path(), ModemLinesLoggedTo(modem_log)};
};

// ser2net switches the device's lines as each command comes and confirms
// each one. The pty is given DTR and RTS of a UART (a library loaded into
// ser2net) so that ser2net's own line handling runs as on a real port.
TEST(Rfc2217OverSer2net, DtrAndRtsCommandsSwitchTheServersLinesAndAreConfirmed) {
  ModemLineServer s;
  HostClock clock;
  int notes = 0;
  {
    Rfc2217Port port(clock, s.server.address(), [&](const std::string&) { ++notes; });
    port.SetModemLines(true, false);
    port.SetModemLines(true, true);
    port.SetModemLines(false, true);
    port.SetModemLines(false, false);
    EXPECT_EQ(LinesOnceThere(s.modem_log, 4),
              (std::vector<std::string>{"DTR=1 RTS=0", "DTR=1 RTS=1", "DTR=0 RTS=1", "DTR=0 RTS=0"}));
    EXPECT_EQ(port.unconfirmed_line_commands(), 0);
    port.SetModemLines(true, true);
  }
  EXPECT_EQ(notes, 0);
  // Closing the port drops both lines first.
  const std::vector<std::string> lines = LinesOnceThere(s.modem_log, 8);
  ASSERT_EQ(lines.size(), 8u);
  // One command a line: +5V (DTR) on first, MD (RTS) off first.
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 4, lines.end()),
            (std::vector<std::string>{"DTR=1 RTS=0", "DTR=1 RTS=1", "DTR=1 RTS=0", "DTR=0 RTS=0"}));
}

// The COM test menu on COM1 = rfc2217://...: keys 1 and 2 switch +5V and
// MD at the server, and leaving with R leaves both low.
TEST(Rfc2217OverSer2net, TheComTestMenuSwitchesTheRemoteLines) {
  ModemLineServer s;
  VirtualClock clock;
  VirtualKeyboard keys(clock);
  VirtualDisplay display;
  HostFileSystem files(s.dir.path());
  files.MapDrive('C', s.dir.path());
  HostSerialPorts ports(clock);
  ports.MapPort(1, s.server.address());
  App app(Platform{clock, keys, display, files, ports}, "");
  SetUpUnattendedWrite(app, "40", "1FFFF");
  for (const char* key : {"1", "2", "1", "2", "1", "R"}) keys.Type(key);
  try {
    ComTestMenu(app);
  } catch (const ScriptSpent&) {
    ADD_FAILURE() << "the menu did not return on R";
  }
  EXPECT_EQ(LinesOnceThere(s.modem_log, 6), (std::vector<std::string>{"DTR=1 RTS=0", "DTR=1 RTS=1", "DTR=0 RTS=1",
                                                                      "DTR=0 RTS=0", "DTR=1 RTS=0", "DTR=0 RTS=0"}));
}

// Killed by a signal, the program still drops the lines of its network
// ports: the exit cleanup sends MD off and +5V off on each connection.
TEST(Rfc2217OverSer2net, TheExitCleanupDropsTheLines) {
  ModemLineServer s;
  HostClock clock;
  Rfc2217Port port(clock, s.server.address());
  port.SetModemLines(true, true);
  RunEmergencyCleanups();
  EXPECT_EQ(LinesOnceThere(s.modem_log, 4), (std::vector<std::string>{"DTR=1 RTS=0", "DTR=1 RTS=1", "DTR=1 RTS=0", "DTR=0 RTS=0"}));
}

// A pty without that help: ser2net answers no line command. That is no
// failure: the data still flows, the count says what went unconfirmed, and
// the note comes once, at the first command left unanswered.
TEST(Rfc2217OverSer2net, UnansweredLineCommandsAreCountedAndNotedOnce) {
  Pty pty;
  Ser2netProcess server(pty.path());
  HostClock clock;
  std::vector<std::string> notes;
  Rfc2217Port port(clock, server.address(), [&](const std::string& note) { notes.push_back(note); });
  EXPECT_EQ(port.unconfirmed_line_commands(), 2);  // both lines dropped on opening
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find(server.address()), std::string::npos) << notes[0];
  EXPECT_NE(notes[0].find("unconfirmed"), std::string::npos) << notes[0];
  port.SetModemLines(true, true);
  port.SetModemLines(false, false);
  port.SetModemLines(true, false);
  EXPECT_EQ(port.unconfirmed_line_commands(), 2 + 5);
  EXPECT_EQ(notes.size(), 1u);

  const std::vector<std::uint8_t> frame = {0x57, 0x00, 0x01, 0xFF};
  port.Write(frame.data(), frame.size());
  EXPECT_EQ(pty.Read(frame.size()), frame);
}

// Every way a server can fail ends in 68 naming host and port, within the
// 3 s time-out: nothing listening, a server that never answers, one that
// refuses the option. The 3 s are the README's, written out here.
TEST(Rfc2217Failures, ServersThatCannotServeFailWith68WithinTheTimeOut) {
  const int unused = UnusedLoopbackPort();
  FakeServer silent;
  FakeServer refusing({255, 254, 44});  // IAC DONT COM-PORT-OPTION
  struct Case {
    std::string address, host_port, says;
    double at_least;
  };
  const Case cases[] = {
      {"rfc2217://127.0.0.1:" + std::to_string(unused), "127.0.0.1:" + std::to_string(unused), "cannot connect", 0},
      {silent.address(), silent.host_port(), "no answer to the serial port option (RFC 2217) within 3 s", 3.0},
      {refusing.address(), refusing.host_port(), "refuses", 0},
  };
  HostClock clock;
  for (const Case& c : cases) {
    const double start = clock.Now();
    try {
      Rfc2217Port port(clock, c.address);
      ADD_FAILURE() << c.address << " opened";
    } catch (const Failure& f) {
      const double took = clock.Now() - start;
      EXPECT_EQ(f.code, kDeviceUnavailable);
      EXPECT_NE(std::string(f.what()).find(c.host_port), std::string::npos) << f.what();
      EXPECT_NE(std::string(f.what()).find(c.says), std::string::npos) << f.what();
      EXPECT_EQ(f.advice, f.what()) << "shown under the trap's message";
      EXPECT_GE(took, c.at_least - 0.05) << c.address;
      EXPECT_LT(took, 3.0 + 1.0) << c.address;
    }
  }
}

// With kickolduser: false (the README's setting) ser2net keeps a port for
// the client that has it: a second one is told so and the first goes on.
TEST(Rfc2217OverSer2net, ASecondClientIsToldThePortIsInUseAndTheFirstGoesOn) {
  Pty pty;
  Ser2netProcess server(pty.path());
  HostClock clock;
  Rfc2217Port first(clock, server.address());
  try {
    Rfc2217Port second(clock, server.address());
    ADD_FAILURE() << "a second client got the port";
  } catch (const Failure& f) {
    EXPECT_EQ(f.code, kDeviceUnavailable);
    EXPECT_NE(std::string(f.what()).find("port in use at the server"), std::string::npos) << f.what();
    EXPECT_NE(std::string(f.what()).find("127.0.0.1:" + std::to_string(server.port())), std::string::npos) << f.what();
  }
  const std::vector<std::uint8_t> bytes = {0x57, 0xFF, 0x00};
  first.Write(bytes.data(), bytes.size());
  EXPECT_EQ(pty.Read(bytes.size()), bytes);
  pty.Write({0x05});
  EXPECT_EQ(ReadFromPort(first, clock, 1), (std::vector<std::uint8_t>{0x05}));
}

// FFh and 0Dh in every page: the bytes Telnet treats specially.
testing::PageImage MakeImage(int pages) {
  return testing::MakePageImage(pages, [](int page, int i) { return i % 16 == 0 ? 0xFF : i % 16 == 1 ? 0x0D : page * 7 + i * 13; });
}

// The write sequence on COM1 = rfc2217://..., ser2net's device being
// gx5t-target's pty (given modem lines, as above): the flash file equals
// the image, and the write's +5V and MD switching reached the device.
TEST(Rfc2217OverSer2net, AWriteFillsTheFlashByteForByte) {
  const std::string target_program = BuiltProgram("gx5t-target");
  ASSERT_TRUE(std::filesystem::exists(target_program)) << target_program;
  testing::TempDir dir;
  const testing::PageImage image = MakeImage(64);
  dir.Write("APP.SFL", image.sfl);

  target::TargetProcess board(target_program, {"--speed", "115200", "--flash-out", dir.path() + "/flash.bin"});
  const std::string modem_log = dir.path() + "/modem.log";
  Ser2netProcess server(board.tty_path(), ModemLinesLoggedTo(modem_log));
  HostWriteRig rig(dir, server.address(), "40", "1FFFF");
  rig.Write();

  EXPECT_TRUE(rig.Shown(" The writing of flash ROM completed."));
  EXPECT_EQ(rig.app.write.NgCode, 0);
  EXPECT_EQ(board.Stop(), 0);
  const std::string flash = dir.Read("flash.bin");
  EXPECT_EQ(flash.size(), image.bytes.size());
  EXPECT_TRUE(flash == image.bytes) << "the flash file differs from the image";
  // +5V (DTR) first, then the opening raises MD (RTS) too; the direct
  // opening's close and reopening pulse; MD drops before +5V at the end.
  EXPECT_EQ(LinesOnceThere(modem_log, 8), (std::vector<std::string>{"DTR=1 RTS=0", "DTR=1 RTS=1", "DTR=1 RTS=0", "DTR=0 RTS=0",
                                                        "DTR=1 RTS=0", "DTR=1 RTS=1", "DTR=1 RTS=0", "DTR=0 RTS=0"}));
}

// ser2net stops in the middle of a write: the write ends with the device
// failure, in the time-out, not with a board that seems silent.
TEST(Rfc2217OverSer2net, AServerStoppedMidWriteEndsTheWriteWith68) {
  testing::TempDir dir;
  dir.Write("APP.SFL", MakeImage(256).sfl);
  target::TargetProcess board(BuiltProgram("gx5t-target"), {"--speed", "115200"});
  Ser2netProcess server(board.tty_path());
  HostWriteRig rig(dir, server.address(), "100", "7FFF");
  double stopped_at = 0;
  std::thread stopper([&] {
    usleep(600000);  // some pages in
    stopped_at = MonotonicSeconds();
    server.Stop();
  });
  try {
    rig.Write();
  } catch (const ReturnToMenu&) {
    // the trap's way out of an operation whose device failed
  }
  const double ended_at = MonotonicSeconds();
  stopper.join();

  const auto lines = rig.Lines();
  EXPECT_FALSE(rig.Shown(" The writing of flash ROM completed."));
  bool device_failure = false;
  for (const auto& line : lines) device_failure |= line.find("  I/O Error!! Err CODE =  68") != std::string::npos;
  EXPECT_TRUE(device_failure) << ::testing::PrintToString(lines);
  EXPECT_LT(ended_at - stopped_at, Rfc2217Port::kAnswerTimeout);
}

}  // namespace
}  // namespace gx5t
