// The host serial port on real pseudo-terminals: the program's side is the
// pty's slave, as a USB adapter's tty would be; the test plays the target
// on the master side.
#include "platform/prompt_answerer.h"
#include "platform/host_serial.h"
#include "platform/host_serial_ports.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

#include "platform/host_clock.h"
#include "platform/host_exit.h"
#include "platform/host_tty_control.h"
#include "platform/virtual_display.h"
#include "runtime/transport.h"
#include "serial/com_port.h"
#include "serial/line_control.h"
#include "program/app.h"
#include "support/modem_lines.h"
#include "support/test_files.h"
#include "program/error_table.h"

namespace gx5t {
namespace {

class Pty {
 public:
  Pty() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) throw std::runtime_error("no pty");
    path_ = ptsname(master_);
  }
  ~Pty() { CloseMaster(); }
  const std::string& path() const { return path_; }
  void CloseMaster() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }
  void Write(const std::vector<std::uint8_t>& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // What arrives within `seconds`, up to `n` bytes.
  std::vector<std::uint8_t> Read(std::size_t n, double seconds = 2.0) {
    std::vector<std::uint8_t> got;
    const double until = MonotonicSeconds() + seconds;
    while (got.size() < n) {
      const double left = until - MonotonicSeconds();
      if (left <= 0) break;
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left * 1000) + 1) <= 0) continue;
      std::uint8_t buffer[512];
      ssize_t r = read(master_, buffer, std::min(sizeof buffer, n - got.size()));
      if (r > 0) got.insert(got.end(), buffer, buffer + r);
    }
    return got;
  }
  // True when no program holds the slave side open any more.
  bool SlaveClosed() {
    pollfd p{master_, POLLIN, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & POLLHUP);
  }

 private:
  int master_ = -1;
  std::string path_;
};


// The program on the host serial seam, machine type "I" on COM1 = the pty.
struct HostProgram {
  explicit HostProgram(const std::string& device) : files(dir.path()), ports(clock) {
    ports.MapPort(1, device);
    app.Config.SetKeys();
    app.start.MachineType = "I";
    app.link.SelectedPort = "1";
    SetComBase(app.link, "I");
    InstallErrorTable(app);
    app.rt.MenuReady = true;
  }
  std::vector<std::string> Lines() const { return display.Transcript(); }
  int Count(const std::string& line) const {
    auto lines = Lines();
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
  }
  testing::TempDir dir;
  HostClock clock;
  PromptAnswerer keys;
  VirtualDisplay display;
  HostFileSystem files;
  HostSerialPorts ports;
  App app{Platform{clock, keys, display, files, ports}, ""};
};

constexpr const char* kNoLinesNotice =
    "  COM1: this device has no modem lines; DTR (+5V) and RTS (MD) do not switch.";

std::vector<std::uint8_t> AllByteValues() {
  std::vector<std::uint8_t> bytes(256);
  for (int i = 0; i < 256; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  return bytes;
}

TEST(HostSerial, ThePtyRunsRaw8N2AtTheExtendedSpeedBothWays) {
  Pty pty;
  // A second descriptor of the same tty, opened first (the program's is
  // exclusive), to read back what the program set.
  const int probe = open(pty.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(probe, 0);
  HostProgram program(pty.path());
  App& app = program.app;
  app.link.BaudDivisor = 11;

  OpenComPort(app.rt, app.link, app.start.MachineType);

  ASSERT_TRUE(app.rt.serial.IsOpen());
  unsigned speed = 0;
  ASSERT_EQ(tty::GetSpeed(probe, &speed), 0);
  EXPECT_EQ(speed, 10472u);
  termios t{};
  ASSERT_EQ(tcgetattr(probe, &t), 0);
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_TRUE(t.c_cflag & CSTOPB);
  EXPECT_TRUE(t.c_cflag & CLOCAL);
  EXPECT_FALSE(t.c_cflag & (PARENB | CRTSCTS));
  EXPECT_FALSE(t.c_iflag & (IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP));
  EXPECT_FALSE(t.c_oflag & OPOST);
  EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN));

  // Every byte value, the line ends, XON/XOFF and Ctrl-C included, arrives
  // as sent in both directions.
  for (std::uint8_t b : AllByteValues()) SendByte(app.rt, b);
  EXPECT_EQ(pty.Read(256), AllByteValues());
  pty.Write(AllByteValues());
  std::vector<std::uint8_t> received;
  const double until = program.clock.Now() + 2.0;
  while (received.size() < 256 && program.clock.Now() < until) {
    if (ByteWaiting(app.rt)) {
      TakeByte(app.rt, app.write.ReplyByte);
      received.push_back(static_cast<std::uint8_t>(app.write.ReplyByte));
    } else {
      AwaitInput(app.rt, until);
    }
  }
  EXPECT_EQ(received, AllByteValues());
  EXPECT_FALSE(program.ports.Port(1).HasModemLines());
  close(probe);
}

TEST(HostSerial, MissingModemLinesAreSaidOnceAndAreNoFailure) {
  Pty pty;
  HostProgram program(pty.path());
  App& app = program.app;
  app.link.BaudDivisor = 1;
  OpenComPort(app.rt, app.link, app.start.MachineType);  // opens the channel twice
  app.rt.serial.Close();
  SetPowerLine(app.rt, app.link, 1);
  SetModeLine(app.rt, app.link, 1);
  OpenComPort(app.rt, app.link, app.start.MachineType);
  SetPowerLine(app.rt, app.link, 0);
  EXPECT_TRUE(app.rt.serial.IsOpen());
  EXPECT_EQ(program.Count(kNoLinesNotice), 1) << program.display.Text();
  for (const std::string& line : program.Lines()) EXPECT_EQ(line.find("Err CODE"), std::string::npos) << line;
  // The data path works all the same.
  SendByte(app.rt, 0x5A);
  EXPECT_EQ(pty.Read(1), std::vector<std::uint8_t>{0x5A});
}

// The device stays open for the run (closing the channel keeps it), and
// goes when the ports go.
TEST(HostSerial, TheDeviceIsHeldForTheRunAndReleasedAtTheEnd) {
  Pty pty;
  {
    HostProgram program(pty.path());
    OpenComPort(program.app.rt, program.app.link, program.app.start.MachineType);
    program.app.rt.serial.Close();
    EXPECT_FALSE(pty.SlaveClosed());
  }
  EXPECT_TRUE(pty.SlaveClosed());
}

TEST(HostSerial, DevicesThatCannotBeHadFailWithTheirCodes) {
  testing::TempDir dir;
  dir.Write("plain.txt", "not a tty");
  Pty pty;
  HostClock holder_clock;
  HostSerialPorts holder(holder_clock);
  holder.MapPort(1, pty.path());
  holder.Port(1);  // held by another program
  struct Case {
    std::string path;
    int code;
    std::string detail;
  } cases[] = {
      {"/dev/gx5t-no-such-device", kDeviceUnavailable,
       "No such file or directory; plug the adapter in, or name a port that gx5t ports lists"},
      {dir.path() + "/plain.txt", kDeviceUnavailable, "is not a serial device"},
      {"/dev/null", kDeviceUnavailable, "is not a serial device"},
      {pty.path(), kDeviceUnavailable, "is in use by another program"},
  };
  for (const Case& c : cases) {
    HostClock clock;
    HostSerialPorts ports(clock);
    ports.MapPort(2, c.path);
    try {
      ports.Port(2);
      ADD_FAILURE() << c.path << " opened";
    } catch (const Failure& f) {
      EXPECT_EQ(f.code, c.code) << c.path;
      EXPECT_NE(std::string(f.what()).find(c.detail), std::string::npos) << f.what();
      EXPECT_NE(std::string(f.what()).find(c.path), std::string::npos) << f.what();
    }
  }
  EXPECT_THROW(holder.Port(5), Failure);
}

// A device the user may not open is a device failure: 68 reported once
// with the advice that fits the node, the channels closed and back to the
// menu; not "Disk write protected." (70) followed by 52 for every later
// action and a synchronisation failure. Run as a user without access (root
// drops to nobody in a child process).
TEST(HostSerial, ADeviceWithoutPermissionIsReportedOnceAs68WithTheAdviceForItsNode) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can make a node that this user may not open";
  const group* dialout = getgrnam("dialout");
  ASSERT_NE(dialout, nullptr);
  struct Case {
    gid_t group;
    mode_t mode;
    std::string advice;
  };
  for (const Case& c : std::vector<Case>{
           {dialout->gr_gid, 0660, "join the dialout group: sudo adduser $USER dialout, then log in again"},
           {0, 0600, "no group of users may open it (root:root, mode 0600): a udev rule can give it one"},
       }) {
    Pty pty;
    ASSERT_EQ(chown(pty.path().c_str(), 0, c.group), 0);
    ASSERT_EQ(chmod(pty.path().c_str(), c.mode), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
      try {
        HostClock clock;
        HostSerialPort port(clock, pty.path());
        _exit(1);
      } catch (const Failure& f) {
        if (f.code != kDeviceUnavailable || f.advice.find(c.advice) == std::string::npos) _exit(2);
      }
      HostProgram program(pty.path());
      try {
        OpenComPort(program.app.rt, program.app.link, program.app.start.MachineType);
        _exit(4);
      } catch (const ReturnToMenu&) {
      }
      const std::string text = program.display.Text();
      const bool once = program.Count("  I/O Error!! Err CODE =  68") == 1 &&
                        text.find("permission denied") != std::string::npos &&
                        text.find("Err CODE =  70") == std::string::npos &&
                        text.find("Disk write protected.") == std::string::npos &&
                        text.find("Err CODE =  52") == std::string::npos && !program.app.rt.serial.IsOpen();
      _exit(once ? 0 : 5);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << c.advice << "\n1: opened, 2: another failure or advice, 3: could not "
                                         "drop privileges, 4: the opening went on, 5: not reported once as 68";
  }
}

// A second program (run as root, which TIOCEXCL does not keep out) that
// finds the port held by another is told it is busy and leaves it exactly
// as it is: no modem-line call at all, so it cannot cut the holder's
// board's power in the middle of a write.
TEST(HostSerial, APortHeldByAnotherProgramIsBusyAndItsLinesAreNotTouched) {
  Pty pty;
  HostClock holder_clock;
  HostSerialPorts holder(holder_clock);
  holder.MapPort(1, pty.path());
  holder.Port(1);
  HostProgram second(pty.path());
  const unsigned long calls = tty::ModemLineCalls();
  EXPECT_THROW(second.ports.Port(1), Failure);
  EXPECT_THROW(second.ports.OpenIfPresent(1), Failure);  // busy is not absent
  second.app.rt.MenuReady = false;                          // start-up, before the menu
  DropConfiguredPortLines(second.app.rt, second.app.link, second.app.start.MachineType);                   // said, not done
  EXPECT_EQ(tty::ModemLineCalls(), calls);
  EXPECT_EQ(second.Count("  I/O Error!! Err CODE =  68"), 1) << second.display.Text();
  EXPECT_NE(second.display.Text().find("is in use by another program"), std::string::npos);
  // The holder's device works on.
  holder.Port(1).Write(reinterpret_cast<const std::uint8_t*>("A"), 1);
  EXPECT_EQ(pty.Read(1), std::vector<std::uint8_t>{'A'});
}

// Start-up takes hold of the configured port's device when it is there
// (its lines go down and it stays open for the run) and says nothing when
// there is no such device. The device acts as a UART's tty, whose open
// raises both lines.
TEST(HostSerial, StartUpHoldsAPresentDeviceAndIsSilentAboutAnAbsentOne) {
  if (!testing::RunsWithModemLines()) return;
  Pty pty;
  testing::ModemLog log;
  {
    HostProgram program(pty.path());
    DropConfiguredPortLines(program.app.rt, program.app.link, program.app.start.MachineType);
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"DTR=1 RTS=1", "DTR=0 RTS=0"}));
    EXPECT_TRUE(program.ports.Port(1).HasModemLines());
    EXPECT_FALSE(pty.SlaveClosed());  // and the device is held
    EXPECT_EQ(program.display.Text().find("Err CODE"), std::string::npos) << program.display.Text();
  }
  EXPECT_TRUE(pty.SlaveClosed());
  HostProgram absent("/dev/gx5t-no-such-device");
  DropConfiguredPortLines(absent.app.rt, absent.app.link, absent.app.start.MachineType);
  EXPECT_EQ(absent.display.Text().find("Err CODE"), std::string::npos) << absent.display.Text();
}

// Ctrl-Z (SIGTSTP): the lines go down before the process stops; after
// SIGCONT it goes on, and a later stop drops them again.
TEST(HostSerial, ASuspendedProgramDropsTheLinesBeforeItStopsAndGoesOnAfterwards) {
  Pty pty;
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setpgid(0, 0);  // a process group with a parent outside: a stop is not discarded
    HostClock clock;
    HostSerialPorts ports(clock);
    ports.MapPort(1, pty.path());
    ports.Port(1);
    InstallExitSignalHandlers();
    for (int stop = 0; stop < 2; ++stop) {
      const unsigned long calls = tty::ModemLineCalls();
      raise(SIGTSTP);
      if (tty::ModemLineCalls() != calls + 1) _exit(10 + stop);
    }
    const std::uint8_t byte = 0x5A;
    ports.Port(1).Write(&byte, 1);  // the device is still held and works
    _exit(0);
  }
  for (int stop = 0; stop < 2; ++stop) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
    ASSERT_TRUE(WIFSTOPPED(status)) << "stop " << stop;
    kill(child, SIGCONT);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10 + n: the lines were not dropped at stop n";
  EXPECT_EQ(pty.Read(1), std::vector<std::uint8_t>{0x5A});
}

// Through the program: the trap reports the pulled device and returns to
// the menu with the channel closed.
TEST(HostSerial, AVanishedDeviceInTheProgramReturnsToTheMenu) {
  Pty pty;
  HostProgram program(pty.path());
  App& app = program.app;
  OpenComPort(app.rt, app.link, app.start.MachineType);
  pty.CloseMaster();
  EXPECT_THROW(AwaitInput(app.rt, program.clock.Now() + 5), ReturnToMenu);
  EXPECT_EQ(program.Count("  I/O Error!! Err CODE =  68"), 1) << program.display.Text();
  EXPECT_FALSE(app.rt.serial.IsOpen());
}

}  // namespace
}  // namespace gx5t
