// A device that takes no data (a stuck adapter) and one whose output never
// drains: the host port's writes and its drain end with 68 at their
// limits, so neither a write nor the close that follows it hangs.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/failure.h"
#include "platform/host_clock.h"
#include "platform/host_serial_ports.h"
#include "support/modem_lines.h"
#include "support/real_time_rig.h"

namespace gx5t {
namespace {

// The failure an action ends in, and how long it took.
struct Ended {
  int code = 0;
  std::string text;
  double seconds = 0;
};
template <class Action>
Ended Timed(Action&& action) {
  Ended e;
  const double start = MonotonicSeconds();
  try {
    action();
  } catch (const Failure& f) {
    e.code = f.code;
    e.text = f.what();
  }
  e.seconds = MonotonicSeconds() - start;
  return e;
}

// The 2 s a full output buffer may last, written out: a pty whose other end
// is never read, and one whose output is stopped (flow control), both take
// nothing.
TEST(HostSerialStalls, AWriteToADeviceThatTakesNothingFailsAfter2Seconds) {
  for (const bool stopped : {false, true}) {
    testing::Pty pty;
    HostClock clock;
    HostSerialPorts ports(clock);
    ports.MapPort(1, pty.path());
    SerialPort& port = ports.Port(1);
    if (stopped) {
      const int device = open(pty.path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
      ASSERT_GE(device, 0);
      ASSERT_EQ(tcflow(device, TCOOFF), 0);
      close(device);
    }
    const std::vector<std::uint8_t> frames(1 << 20, 0x57);  // far more than the pty holds
    const Ended e = Timed([&] { port.Write(frames.data(), frames.size()); });
    EXPECT_EQ(e.code, kDeviceUnavailable) << (stopped ? "stopped" : "never read");
    EXPECT_NE(e.text.find("the device takes no data"), std::string::npos) << e.text;
    EXPECT_GE(e.seconds, 2.0 - 0.05);
    EXPECT_LT(e.seconds, 2.0 + 1.5);
  }
}

// A UART's output held by flow control never drains: the drain gives it
// the bytes' wire time and 1 s, then fails, and the close goes on.
TEST(HostSerialStalls, ADrainWhoseOutputNeverLeavesFailsAfterItsLimit) {
  if (!testing::RunsWithModemLines()) return;
  testing::Pty pty;
  HostClock clock;
  HostSerialPorts ports(clock);
  ports.MapPort(1, pty.path());
  SerialPort& port = ports.Port(1);
  port.SetSpeed(115200);
  const int device = open(pty.path().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(device, 0);
  ASSERT_EQ(ioctl(device, TCXONC, TCOOFF), 0);  // through the library: the queue is held
  const Ended e = Timed([&] { port.Drain(); });
  ioctl(device, TCXONC, TCOON);
  close(device);
  EXPECT_EQ(e.code, kDeviceUnavailable);
  EXPECT_NE(e.text.find("the output does not drain"), std::string::npos) << e.text;
  EXPECT_GE(e.seconds, 1.0 - 0.05);
  EXPECT_LT(e.seconds, 1.0 + 1.5);
}

}  // namespace
}  // namespace gx5t
