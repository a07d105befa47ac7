// A USB-serial adapter's latency both ways in the virtual UART: the bytes
// the board sends become readable after the adapter's receive hold (fixed,
// or at the next tick of a free-running timer), and a whole write pays
// each hold in both turnarounds of every page, no more.
#include <gtest/gtest.h>

#include "platform/virtual_serial.h"
#include "support/write_rig.h"

namespace gx5t {
namespace {

constexpr double kByte = 11.0 / 115200;

struct HoldCase {
  const char* what;
  AdapterDelay receive;
  std::vector<double> sent_at;   // the board starts each byte then
  std::vector<double> readable;  // when the program can take it
};

TEST(AdapterLatency, ReceivedBytesBecomeReadableAfterTheAdaptersHold) {
  const HoldCase cases[] = {
      {"no hold", {}, {0.001, 0.005}, {0.001 + kByte, 0.005 + kByte}},
      {"4 ms fixed", {0.004, 0, 0}, {0.001, 0.005}, {0.005 + kByte, 0.009 + kByte}},
      // Bytes that arrive within one period go together at its end; one
      // arriving later waits for the tick after.
      {"16 ms tick", {0, 0.016, 0}, {0.001, 0.002, 0.017}, {0.016, 0.016, 0.032}},
      {"16 ms tick, phase 5 ms", {0, 0.016, 0.005}, {0.001, 0.010}, {0.005, 0.021}},
      {"1 ms tick", {0, 0.001, 0}, {0.0101, 0.0112}, {0.011, 0.012}},
      // The second byte queues behind the first on the wire, then waits
      // for the tick.
      {"back to back over a tick", {0, 0.001, 0}, {0.0009, 0.0009}, {0.001, 0.002}},
  };
  for (const HoldCase& c : cases) {
    VirtualClock clock;
    VirtualSerialOptions options;
    options.receive = c.receive;
    VirtualSerialPort port(clock, options);
    port.SetSpeed(115200);
    for (std::size_t i = 0; i < c.sent_at.size(); ++i)
      clock.Schedule(c.sent_at[i], [&port, i] { port.PeerSend(static_cast<std::uint8_t>(i + 1)); });
    std::vector<double> seen;
    std::vector<std::uint8_t> values;
    while (seen.size() < c.sent_at.size() && clock.Now() < 1) {
      std::uint8_t b;
      for (std::size_t n = port.ReadWithin(&b, 1, 1); n == 1; n = port.Read(&b, 1)) {
        values.push_back(b);
        seen.push_back(clock.Now());
      }
    }
    ASSERT_EQ(seen.size(), c.readable.size()) << c.what;
    for (std::size_t i = 0; i < seen.size(); ++i) {
      EXPECT_EQ(values[i], i + 1) << c.what << ": order kept";
      EXPECT_NEAR(seen[i], c.readable[i], 2e-9) << c.what << ", byte " << i;
      EXPECT_NEAR(port.received()[i].readable, c.readable[i], 2e-9) << c.what << ", byte " << i;
    }
  }
}

// Seconds the write sequence takes for `pages` pages through `serial`.
double WriteTime(int pages, VirtualSerialOptions serial) {
  testing::WriteRig w({}, serial);
  std::vector<testing::Page> image;
  for (int p = 0; p < pages; ++p) image.push_back(testing::MakePage(p));
  w.rig.WriteFile("APP.SFL", testing::SflFile(image));
  const auto lines = w.Write(3);
  EXPECT_TRUE(testing::Contains(lines, " The writing of flash ROM completed.")) << ::testing::PrintToString(lines);
  EXPECT_TRUE(w.FlashHolds(testing::WriteRig::Expected(image)));
  return w.end_time - w.start_time;
}

// The cost of one more page, from the difference of two writes, so that
// the synchronisation's fixed pauses drop out.
double PageTime(VirtualSerialOptions serial) { return (WriteTime(32, serial) - WriteTime(16, serial)) / 16; }

TEST(AdapterLatency, EachPagePaysBothHoldsInBothTurnaroundsAndNoMore) {
  const double wire = 140 * kByte;  // 13.37 ms a page
  struct Case {
    double tx, rx;
  } cases[] = {{0, 0}, {0.001, 0.001}, {0.004, 0.004}, {0.001, 0.004}, {0.003, 0}};
  for (const Case& c : cases) {
    VirtualSerialOptions serial;
    serial.adapter_latency = c.tx;
    serial.receive.fixed = c.rx;
    const double best = wire + 2 * (c.tx + c.rx);
    const double page = PageTime(serial);
    EXPECT_GE(page, best - 1e-6) << "tx " << c.tx << " rx " << c.rx;
    EXPECT_LE(page, best * 1.05) << "tx " << c.tx << " rx " << c.rx;
  }
}

// FTDI's default: the 16 ms timer lets each answer go at its next tick, so
// a page, whose two turnarounds fall within one period each, takes exactly
// two periods: the program answers each delivery without a wait of its own.
TEST(AdapterLatency, OnASixteenMillisecondTickAPageTakesTwoTicks) {
  VirtualSerialOptions serial;
  serial.adapter_latency = 0.001;
  serial.receive.tick = 0.016;
  serial.receive.phase = 0.0037;
  EXPECT_NEAR(PageTime(serial), 0.032, 1e-6);
}

}  // namespace
}  // namespace gx5t
