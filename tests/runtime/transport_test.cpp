#include "runtime/transport.h"

#include <gtest/gtest.h>

#include "support/serial_fixtures.h"

namespace gx5t {
namespace {

constexpr double kByteTime = 11.0 / 115200;

TEST(FlushInput, DropsAtMostAHundredBytes) {
  testing::OpenLine line;
  for (int i = 0; i < 150; ++i) line.PeerAt(0, static_cast<std::uint8_t>(i));
  line.rig.clock.AdvanceTo(1);
  FlushInput(line.rig.app.rt);
  EXPECT_EQ(line.Waiting(), 50);
  TakeByte(line.rig.app.rt, line.rig.app.write.ReplyByte);
  EXPECT_EQ(line.rig.app.write.ReplyByte, 100);  // the oldest bytes went first
}

TEST(SendByte, SendsExactlyTheByteBackToBackAtLineSpeed) {
  testing::OpenLine line;
  const double values[] = {0, 255, 0x5A, 86.6, 2.5};  // the nearest integer, halves to even
  for (double v : values) SendByte(line.rig.app.rt, v);
  const auto& sent = line.port().sent();
  ASSERT_EQ(sent.size(), 5u);
  const std::uint8_t expected[] = {0x00, 0xFF, 0x5A, 87, 2};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(sent[i].value, expected[i]) << i;
  // Each byte follows the one before without a gap, and the program never
  // had more than one byte waiting behind the one on the wire.
  for (std::size_t i = 1; i < 5; ++i) EXPECT_NEAR(sent[i].time - sent[i - 1].time, kByteTime, 1e-9) << i;
}

TEST(SendByte, WaitsForTheQueueToEmptyBeforeQueueing) {
  testing::OpenLine line;
  for (int i = 0; i < 10; ++i) SendByte(line.rig.app.rt, i);
  // The first byte enters the idle UART at once and the second follows it
  // into the queue; from then on each byte is handed over when the one
  // before it has entered the UART, so the tenth goes after eight byte times.
  const double handed_last = line.rig.clock.Now();
  EXPECT_NEAR(handed_last, 8 * kByteTime, 1e-6);
}

}  // namespace
}  // namespace gx5t
