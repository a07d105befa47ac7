// DTR (+5V) and RTS (MD) of the host serial port as the device sees them:
// a pseudo-terminal that acts as a UART's tty (tests/support/modem_lines.h),
// read after the open, after each switch, on a stop, at the release and
// on a fatal signal; and what the port holds of the tty while it has it
// (exclusive use, the driver's low-latency mode) and gives back.
#include <fcntl.h>
#include <linux/serial.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/modem_lines.h"
#include "platform/host_clock.h"
#include "platform/host_exit.h"
#include "platform/host_serial.h"
#include "platform/host_serial_ports.h"
#include "support/real_time_rig.h"

namespace gx5t {
namespace {

using testing::Level;
using testing::ModemLog;
using testing::Pty;
using testing::RunsWithModemLines;

TEST(HostSerialLines, TheDeviceHasBothLinesLowAfterTheOpenFollowsEachSwitchAndHasThemLowAfterTheRelease) {
  if (!RunsWithModemLines()) return;
  Pty pty;
  ModemLog log;
  {
    HostClock clock;
    HostSerialPorts ports(clock);
    ports.MapPort(1, pty.path());
    SerialPort& port = ports.Port(1);
    EXPECT_TRUE(port.HasModemLines());
    // Raised by the open, as on every open of a UART; dropped at once.
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"DTR=1 RTS=1", "DTR=0 RTS=0"}));
    const bool switches[][2] = {{true, false}, {false, true}, {true, true}, {false, false}, {false, true}, {true, true}};
    for (const auto& s : switches) {
      port.SetModemLines(s[0], s[1]);
      EXPECT_EQ(log.Last(), Level(s[0], s[1]));
    }
  }
  EXPECT_EQ(log.Last(), "DTR=0 RTS=0");
}

// A child process holds the device with both lines high and is stopped
// (Ctrl-Z) or killed; the device's lines are read meanwhile or after.
TEST(HostSerialLines, AStoppedOrKilledProgramLeavesTheDeviceWithBothLinesLow) {
  if (!RunsWithModemLines()) return;
  ModemLog log;
  for (int sig : {SIGTSTP, SIGTERM, SIGHUP, SIGSEGV, SIGABRT}) {
    Pty pty;
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      setpgid(0, 0);  // a process group with a parent outside: a stop is not discarded
      HostClock clock;
      HostSerialPorts ports(clock);
      ports.MapPort(1, pty.path());
      ports.Port(1).SetModemLines(true, true);
      signal(sig, SIG_DFL);  // not ignored as the test runner may have it
      InstallExitSignalHandlers();
      if (write(ready[1], "r", 1) != 1) _exit(3);  // the parent's read then fails
      for (;;) pause();  // until the signal; a stopped child is killed below
    }
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    ASSERT_EQ(log.Last(), "DTR=1 RTS=1");
    kill(child, sig);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
    if (sig == SIGTSTP) {
      ASSERT_TRUE(WIFSTOPPED(status));
      EXPECT_EQ(log.Last(), "DTR=0 RTS=0") << "stopped";
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << "signal " << sig;
      EXPECT_EQ(log.Last(), "DTR=0 RTS=0") << "signal " << sig;
    }
  }
}

int SerialFlags(int fd) {
  serial_struct s{};
  EXPECT_EQ(ioctl(fd, TIOCGSERIAL, &s), 0);
  return s.flags;
}

// Exclusive (TIOCEXCL, so that no second open of the tty succeeds for a
// user) and in low-latency mode while held; the driver's flags as they
// were once released, also by the cleanup a fatal signal runs. A driver
// found in low-latency mode stays in it.
TEST(HostSerialLines, TheHeldDeviceIsExclusiveAndLowLatencyAndItsFlagsComeBackAtTheRelease) {
  if (!RunsWithModemLines()) return;
  constexpr int kFound = testing::kModemLinesInitialSerialFlags;
  Pty pty;
  const int probe = open(pty.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);  // the device, seen from outside
  ASSERT_GE(probe, 0);
  {
    HostClock clock;
    HostSerialPorts ports(clock);
    ports.MapPort(1, pty.path());
    ports.Port(1);
    int exclusive = 0;
    ASSERT_EQ(ioctl(probe, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1);
    EXPECT_EQ(SerialFlags(probe), kFound | ASYNC_LOW_LATENCY);
  }
  EXPECT_EQ(SerialFlags(probe), kFound);
  {
    HostClock clock;
    HostSerialPorts ports(clock);
    ports.MapPort(1, pty.path());
    ports.Port(1);
    EXPECT_EQ(SerialFlags(probe), kFound | ASYNC_LOW_LATENCY);
    DropSerialLinesForExit();
    EXPECT_EQ(SerialFlags(probe), kFound);
  }
  serial_struct low{};
  low.flags = kFound | ASYNC_LOW_LATENCY;
  ASSERT_EQ(ioctl(probe, TIOCSSERIAL, &low), 0);
  {
    HostClock clock;
    HostSerialPorts ports(clock);
    ports.MapPort(1, pty.path());
    ports.Port(1);
  }
  EXPECT_EQ(SerialFlags(probe), kFound | ASYNC_LOW_LATENCY);
  close(probe);
}

}  // namespace
}  // namespace gx5t
