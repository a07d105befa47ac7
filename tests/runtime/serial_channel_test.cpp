#include "runtime/serial_channel.h"

#include <gtest/gtest.h>

#include "runtime/transport.h"
#include "support/serial_fixtures.h"
#include "program/error_table.h"

namespace gx5t {
namespace {

using testing::Lines;
using testing::LinesAt;
using testing::Rig;

int FailureCode(const std::function<void()>& action) {
  try {
    action();
  } catch (const Failure& f) {
    return f.code;
  }
  return 0;
}

TEST(SerialChannel, TakesTheOpenStringsOfBothOpeningsAndRefusesOthers) {
  struct Case {
    const char* spec;
    int code;  // 0: opens
    int port;
    unsigned speed;
  } cases[] = {
      {"COM1:9600,N,8,2,BIN,CD0,CS0,DS0", 0, 1, 9600},
      {"COM4:9600,N,8,2,BIN,CD0,CS0,DS0", 0, 4, 9600},
      {"COM1:4800,N,8,2,BIN,CD0,CS0,DS0", 0, 1, 4800},
      {"com2:1200,n,8,2", 0, 2, 1200},
      {"COM1:00,N,8,2,BIN,CD0,CS0,DS0", kIllegalArgument, 0, 0},  // an empty BaudPrefix
      {"COM1:,N,8,2", kIllegalArgument, 0, 0},
      {"COM1:230400,N,8,2", kIllegalArgument, 0, 0},
      {"COM1:9600,E,7,1", kIllegalArgument, 0, 0},
      {"COM1:9600,N,8,2,RS", kIllegalArgument, 0, 0},
      {"COM1:9600", kIllegalArgument, 0, 0},
      {"COM5:9600,N,8,2", kDeviceUnavailable, 0, 0},
      {"LPT1:9600,N,8,2", kBadFileName, 0, 0},
      {"", kBadFileName, 0, 0},
  };
  for (const Case& c : cases) {
    Rig rig;
    EXPECT_EQ(FailureCode([&] { rig.app.rt.serial.Open(c.spec); }), c.code) << c.spec;
    EXPECT_EQ(rig.app.rt.serial.IsOpen(), c.code == 0) << c.spec;
    if (c.code == 0) {
      EXPECT_EQ(rig.ports.port(c.port).Speed(), c.speed) << c.spec;
      EXPECT_EQ(LinesAt(rig.ports.port(c.port), rig.clock.Now()), (Lines{true, true})) << c.spec;
    }
  }
}

TEST(SerialChannel, OpenAndCloseSetTheModemControlRegister) {
  Rig rig;
  rig.app.rt.serial.Open("COM2:9600,N,8,2,BIN,CD0,CS0,DS0");
  EXPECT_EQ(rig.app.rt.uart.In(0x2FC), 0x0B);
  EXPECT_EQ(rig.app.rt.uart.In(0x2F9), 0x0B);  // IER
  EXPECT_EQ(rig.app.rt.uart.In(0x2FB), 0x07);  // 8 data bits, no parity, 2 stop bits
  rig.app.rt.serial.Close();
  EXPECT_EQ(rig.app.rt.uart.In(0x2FC), 0x00);
  EXPECT_EQ(rig.app.rt.uart.In(0x2F9), 0x00);
  EXPECT_EQ(LinesAt(rig.ports.port(2), rig.clock.Now()), (Lines{false, false}));
  EXPECT_NO_THROW(rig.app.rt.serial.Close());  // closing a closed channel does nothing
}

TEST(SerialChannel, CloseLetsTheQueuedBytesLeaveBeforeTheLinesDrop) {
  for (double latency : {0.0, 0.001}) {
    Rig rig("", {latency});
    rig.app.rt.serial.Open("COM1:9600,N,8,2,BIN,CD0,CS0,DS0");
    for (std::uint8_t b : {0x57, 0x00, 0x01}) SendByte(rig.app.rt, b);
    rig.app.rt.serial.Close();
    const VirtualSerialPort& wire = rig.ports.port(1);
    ASSERT_EQ(wire.sent().size(), 3u);
    const auto& drop = wire.line_trace().back();
    EXPECT_FALSE(drop.dtr || drop.rts);
    EXPECT_GE(drop.time, wire.sent().back().time) << latency;
  }
}

// Bytes leave back to back at line speed: the queue counts as empty as
// soon as the last byte has entered the UART, not after it has left.
TEST(SerialChannel, TransmitQueueEmptiesAsEachByteEntersTheUart) {
  Rig rig;
  rig.app.rt.serial.Open("COM1:9600,N,8,2,BIN,CD0,CS0,DS0");
  for (int i = 0; i < 4; ++i) SendByte(rig.app.rt, i);
  rig.app.rt.serial.WriteByte(0x22);  // waits behind the byte entering the UART
  EXPECT_EQ(rig.app.rt.serial.FreeSpace(), SerialChannel::kTransmitCapacity - 1);
  rig.app.rt.serial.WaitForFreeSpace();
  EXPECT_EQ(rig.app.rt.serial.FreeSpace(), SerialChannel::kTransmitCapacity);
  for (int i = 0; i < 3; ++i) SendByte(rig.app.rt, i);
  const auto& sent = rig.ports.port(1).sent();
  ASSERT_EQ(sent.size(), 8u);
  for (std::size_t i = 1; i < sent.size(); ++i) EXPECT_NEAR(sent[i].time - sent[i - 1].time, 11.0 / 9600, 1e-9) << i;
}

// A window longer than the whole queue: the bytes go to the driver a
// queue's worth at a time, all of them, in order, still back to back.
TEST(SerialChannel, AWriteAheadBeyondTheQueueLosesNoByte) {
  Rig rig;
  rig.app.rt.serial.Open("COM1:9600,N,8,2,BIN,CD0,CS0,DS0");
  rig.app.rt.serial.SetWriteAhead(10);
  constexpr int kBytes = 2 * SerialChannel::kTransmitCapacity + 100;
  for (int i = 0; i < kBytes; ++i) SendByte(rig.app.rt, i % 251);
  rig.app.rt.serial.Close();
  const auto& sent = rig.ports.port(1).sent();
  ASSERT_EQ(sent.size(), static_cast<std::size_t>(kBytes));
  for (int i = 0; i < kBytes; ++i) ASSERT_EQ(sent[static_cast<std::size_t>(i)].value, i % 251) << i;
  for (std::size_t i = 1; i < sent.size(); ++i)
    ASSERT_NEAR(sent[i].time - sent[i - 1].time, 11.0 / 9600, 1e-9) << i;
}

TEST(SerialChannel, ReceivingNeverWaits) {
  Rig rig;
  rig.app.rt.serial.Open("COM1:9600,N,8,2,BIN,CD0,CS0,DS0");
  const double before = rig.clock.Now();
  EXPECT_EQ(rig.app.rt.serial.BytesWaiting(), 0);
  EXPECT_EQ(rig.clock.Now(), before);
  rig.ports.port(1).PeerSend(0xA5);
  rig.app.rt.serial.WaitForInput(before + 1);
  EXPECT_EQ(rig.app.rt.serial.BytesWaiting(), 1);
  EXPECT_EQ(rig.app.rt.serial.ReadByte(), 0xA5);
  EXPECT_NEAR(rig.clock.Now() - before, 11.0 / 9600, 1e-9);
}

// The queue is refilled from the driver only once it is empty: what came
// meanwhile waits in the driver and follows in order, also beyond what
// one read takes.
TEST(SerialChannel, ReceivedBytesComeInOrderAcrossReadsOfTheDriver) {
  Rig rig;
  rig.app.rt.serial.Open("COM1:9600,N,8,2,BIN,CD0,CS0,DS0");
  VirtualSerialPort& port = rig.ports.port(1);
  for (int i = 0; i < 300; ++i) port.PeerSend(static_cast<std::uint8_t>(i));
  rig.clock.AdvanceTo(rig.clock.Now() + 1);
  EXPECT_EQ(rig.app.rt.serial.BytesWaiting(), 300);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(rig.app.rt.serial.ReadByte(), i % 256);
  for (int i = 0; i < 5; ++i) port.PeerSend(static_cast<std::uint8_t>(0xE0 + i));
  rig.clock.AdvanceTo(rig.clock.Now() + 1);
  EXPECT_EQ(rig.app.rt.serial.BytesWaiting(), 200);  // the new bytes wait in the driver
  for (int i = 100; i < 300; ++i) ASSERT_EQ(rig.app.rt.serial.ReadByte(), i % 256) << i;
  EXPECT_EQ(rig.app.rt.serial.BytesWaiting(), 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(rig.app.rt.serial.ReadByte(), 0xE0 + i);
  EXPECT_EQ(rig.app.rt.serial.BytesWaiting(), 0);
  EXPECT_EQ(rig.app.rt.serial.ReadByte(), 0);  // nothing waits: 0, as the PC's queue gave
}

TEST(SerialChannel, FailuresOfAnOpenOrClosedChannel) {
  Rig rig;
  EXPECT_EQ(FailureCode([&] { rig.app.rt.serial.BytesWaiting(); }), kBadChannel);
  EXPECT_EQ(FailureCode([&] { rig.app.rt.serial.WriteByte(1); }), kBadChannel);
  EXPECT_EQ(FailureCode([&] { rig.app.rt.serial.FreeSpace(); }), kBadChannel);
  rig.app.rt.serial.Open("COM1:9600,N,8,2,BIN,CD0,CS0,DS0");
  EXPECT_EQ(FailureCode([&] { rig.app.rt.serial.Open("COM1:9600,N,8,2,BIN,CD0,CS0,DS0"); }), kChannelAlreadyOpen);
  EXPECT_TRUE(rig.app.rt.serial.IsOpen());
  rig.ports.Refuse(3, kPermissionDenied);
  rig.app.rt.serial.Close();
  EXPECT_EQ(FailureCode([&] { rig.app.rt.serial.Open("COM3:9600,N,8,2,BIN,CD0,CS0,DS0"); }), kPermissionDenied);
  EXPECT_FALSE(rig.app.rt.serial.IsOpen());
}

// A port whose output no longer drains fails its close, but the channel
// is closed and the target's lines are dropped all the same.
TEST(SerialChannel, TheLinesDropEvenWhenTheDrainFails) {
  Rig rig;
  rig.app.rt.serial.Open("COM2:9600,N,8,2,BIN,CD0,CS0,DS0");
  rig.ports.port(2).StallOutput();
  EXPECT_EQ(FailureCode([&] { rig.app.rt.serial.Close(); }), kDeviceUnavailable);
  EXPECT_FALSE(rig.app.rt.serial.IsOpen());
  EXPECT_EQ(LinesAt(rig.ports.port(2), rig.clock.Now()), (Lines{false, false}));
}

}  // namespace
}  // namespace gx5t
