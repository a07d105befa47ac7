#include "runtime/transport.h"

#include <gtest/gtest.h>

#include "support/test_rig.h"
#include "program/error_table.h"

namespace gx5t {
namespace {

// An open channel at 115200 bit/s with nothing on the far end but bytes the
// test puts on the wire at given times.
struct Line {
  Line() {
    InstallErrorTable(rig.app);
    rig.app.rt.serial.Open("COM1:115200,N,8,2,BIN,CD0,CS0,DS0");
  }
  VirtualSerialPort& port() { return rig.ports.port(1); }
  // The far end starts sending `value` at `t` seconds from now.
  void PeerAt(double t, std::uint8_t value) {
    rig.clock.Schedule(rig.clock.Now() + t, [this, value] { port().PeerSend(value); });
  }
  int Waiting() { return rig.app.rt.serial.BytesWaiting(); }
  testing::Rig rig;
};

constexpr double kByteTime = 11.0 / 115200;

TEST(WaitAck, AnswersAndTimeOuts) {
  struct Case {
    const char* name;
    std::vector<std::pair<double, std::uint8_t>> answer;  // start time, byte
    int ng_before;
    int ng_after;
    int left_waiting;
  } cases[] = {
      {"other bytes are dropped before the ACK", {{0, 0x41}, {0, 0x05}}, 0, 0, 0},
      {"NAK", {{0, 0x15}}, 0, 3, 0},
      {"the NAK decides before a later ACK", {{0, 0x15}, {0, 0x05}}, 0, 3, 1},
      {"an ACK after 0.9 s is accepted", {{0.9, 0x05}}, 0, 0, 0},
      {"an ACK after 1.1 s is not", {{1.1, 0x05}}, 0, 2, 1},
      {"nothing at all", {}, 0, 2, 0},
      {"an ACK leaves an earlier code in place", {{0, 0x05}}, 3, 3, 0},
      {"the ASCII ACK is no acknowledgement", {{0, 0x06}}, 0, 2, 0},
  };
  for (const Case& c : cases) {
    Line line;
    for (auto [t, v] : c.answer) line.PeerAt(t, v);
    line.rig.app.NgCode = c.ng_before;
    const double start = line.rig.clock.Now();
    WaitAck(line.rig.app);
    EXPECT_EQ(line.rig.app.NgCode, c.ng_after) << c.name;
    if (c.ng_after == 2) {
      // Gives up at the first look after the limit, not much later.
      EXPECT_GT(line.rig.clock.Now() - start, 1.0) << c.name;
      EXPECT_LT(line.rig.clock.Now() - start, 1.001) << c.name;
    }
    line.rig.clock.AdvanceTo(line.rig.clock.Now() + 2);
    EXPECT_EQ(line.Waiting(), c.left_waiting) << c.name;
  }
}

TEST(FlushInput, DropsAtMostAHundredBytes) {
  Line line;
  for (int i = 0; i < 150; ++i) line.PeerAt(0, static_cast<std::uint8_t>(i));
  line.rig.clock.AdvanceTo(1);
  FlushInput(line.rig.app);
  EXPECT_EQ(line.Waiting(), 50);
  TakeByte(line.rig.app);
  EXPECT_EQ(line.rig.app.ReplyByte, 100);  // the oldest bytes went first
}

TEST(SendByte, SendsExactlyTheByteBackToBackAtLineSpeed) {
  Line line;
  const double values[] = {0, 255, 0x5A, 86.6, 2.5};  // the nearest integer, halves to even
  for (double v : values) SendByte(line.rig.app, v);
  const auto& sent = line.port().sent();
  ASSERT_EQ(sent.size(), 5u);
  const std::uint8_t expected[] = {0x00, 0xFF, 0x5A, 87, 2};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(sent[i].value, expected[i]) << i;
  // Each byte follows the one before without a gap, and the program never
  // had more than one byte waiting behind the one on the wire.
  for (std::size_t i = 1; i < 5; ++i) EXPECT_NEAR(sent[i].time - sent[i - 1].time, kByteTime, 1e-9) << i;
}

TEST(SendByte, WaitsForTheQueueToEmptyBeforeQueueing) {
  Line line;
  for (int i = 0; i < 10; ++i) SendByte(line.rig.app, i);
  // The first byte enters the idle UART at once and the second follows it
  // into the queue; from then on each byte is handed over when the one
  // before it has entered the UART, so the tenth goes after eight byte times.
  const double handed_last = line.rig.clock.Now();
  EXPECT_NEAR(handed_last, 8 * kByteTime, 1e-6);
}

}  // namespace
}  // namespace gx5t
