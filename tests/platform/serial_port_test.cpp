// The port seam as a whole: which kind the factory builds for a
// port name, the trace forwarding every method of the seam, and the
// one rule for a device that vanishes and comes back, the same for a tty,
// a network port and the virtual port of the tests.
#include "platform/serial_port.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "platform/host_clock.h"
#include "platform/host_serial.h"
#include "platform/host_serial_ports.h"
#include "platform/rfc2217_port.h"
#include "platform/serial_port_factory.h"
#include "platform/serial_trace.h"
#include "platform/virtual_clock.h"
#include "platform/virtual_serial.h"
#include "support/real_time_rig.h"
#include "support/ser2net_process.h"
#include "support/test_files.h"

namespace gx5t {
namespace {

using target::Ser2netProcess;
using target::Ser2netSettings;
using testing::Pty;

// The failure `action` throws; code 0 when it throws none.
Failure FailureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Failure& f) {
    return f;
  }
  return Failure(0);
}

int CodeOf(const std::function<void()>& action) { return FailureOf(action).code; }

TEST(SerialPortFactory, EachPortNameGetsItsKind) {
  struct Case {
    const char* spec;
    const char* kind;
    bool device_node;
  } cases[] = {
      {"/dev/ttyUSB0", "tty", true},
      {"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1234-if00-port0", "tty", true},
      {"/dev/pts/7", "tty", true},
      {"ttyS0", "tty", true},  // a relative path is a path all the same
      {"rfc2217://fixture-3:3001", "rfc2217", false},
      {"rfc2217://[fd00::17]:3002", "rfc2217", false},
      {"rfc2217://bad", "rfc2217", false},  // refused by the network port itself, with its reason
      {"telnet://fixture-3:23", "tty", true},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(KindOfPort(c.spec).name, c.kind) << c.spec;
    EXPECT_EQ(KindOfPort(c.spec).device_node, c.device_node) << c.spec;
  }
}

TEST(SerialPortFactory, BuildsTheKindThatServesThePortName) {
  Pty pty;
  Ser2netProcess server(pty.path());
  HostClock clock;
  std::unique_ptr<SerialPort> tty = OpenSerialPort(clock, pty.path());
  EXPECT_NE(dynamic_cast<HostSerialPort*>(tty.get()), nullptr);
  EXPECT_EQ(tty->Speed(), 9600u);
  tty.reset();
  std::unique_ptr<SerialPort> network = OpenSerialPort(clock, server.address());
  EXPECT_NE(dynamic_cast<Rfc2217Port*>(network.get()), nullptr);
  EXPECT_EQ(network->Speed(), 9600u);

  // Nothing behind a path is an absent device; a network port that cannot
  // be had is a failure, never an absence (start-up reports it).
  EXPECT_THROW(OpenSerialPort(clock, "/dev/gx5t-no-such-device"), DeviceAbsent);
  try {
    OpenSerialPort(clock, "rfc2217://bad");
    ADD_FAILURE() << "opened rfc2217://bad";
  } catch (const DeviceAbsent&) {
    ADD_FAILURE() << "rfc2217://bad counted as absent";
  } catch (const Failure& f) {
    EXPECT_EQ(f.code, kDeviceUnavailable);
    EXPECT_NE(std::string(f.what()).find("rfc2217://HOST:PORT"), std::string::npos) << f.what();
  }
}

// A port that notes every call, with set answers, behind a set of one.
class RecordingPort : public SerialPort {
 public:
  void SetSpeed(unsigned bps) override { Note("SetSpeed " + std::to_string(bps)); }
  unsigned Speed() const override {
    Note("Speed");
    return 57600;
  }
  void SetModemLines(bool dtr, bool rts) override {
    Note(std::string("SetModemLines ") + (dtr ? "1" : "0") + (rts ? "1" : "0"));
  }
  bool HasModemLines() const override {
    Note("HasModemLines");
    return false;
  }
  void Write(const std::uint8_t* data, std::size_t n) override {
    Note("Write " + std::to_string(n) + " " + std::to_string(data[0]));
  }
  std::size_t Read(std::uint8_t* buffer, std::size_t capacity) override {
    Note("Read " + std::to_string(capacity));
    buffer[0] = 0x5A;
    return 1;
  }
  std::size_t ReadWithin(std::uint8_t* buffer, std::size_t capacity, double until) override {
    Note("ReadWithin " + std::to_string(capacity) + " " + std::to_string(static_cast<int>(until)));
    buffer[0] = 0x05;
    return 1;
  }
  void Drain() override { Note("Drain"); }
  void DiscardInput() override { Note("DiscardInput"); }
  bool gone() const override {
    Note("gone");
    return lost;
  }
  void Reopen() override {
    Note("Reopen");
    lost = false;
  }

  bool lost = false;
  mutable std::vector<std::string> calls;

 private:
  void Note(const std::string& call) const { calls.push_back(call); }
};

class OnePort : public SerialPorts {
 public:
  explicit OnePort(SerialPort& port) : port_(port) {}
  SerialPort& Port(int) override { return port_; }
  bool OpenIfPresent(int) override { return true; }
  void DropAllLines() override {}

 private:
  SerialPort& port_;
};

class StringTrace : public TraceWriter {
 public:
  void Line(std::string_view line) override { lines.emplace_back(line); }
  void Flush() override {}
  std::vector<std::string> lines;
};

TEST(SerialTrace, ForwardsEveryMethodOfTheSeamWithItsArgumentsAndAnswers) {
  RecordingPort inner;
  OnePort ports(inner);
  VirtualClock clock;
  StringTrace trace;
  TracingPorts traced(ports, clock, trace);
  SerialPort& port = traced.Port(1);
  ASSERT_NE(&port, &inner);
  std::uint8_t buffer[4] = {0x33};
  struct Case {
    const char* call;  // what reaches the inner port
    std::function<void()> action;
  } cases[] = {
      {"SetSpeed 19200", [&] { port.SetSpeed(19200); }},
      {"Speed", [&] { EXPECT_EQ(port.Speed(), 57600u); }},
      {"SetModemLines 10", [&] { port.SetModemLines(true, false); }},
      {"HasModemLines", [&] { EXPECT_FALSE(port.HasModemLines()); }},
      {"Write 1 51", [&] { port.Write(buffer, 1); }},
      {"Read 4",
       [&] {
         EXPECT_EQ(port.Read(buffer, 4), 1u);
         EXPECT_EQ(buffer[0], 0x5A);
       }},
      {"ReadWithin 3 7",
       [&] {
         EXPECT_EQ(port.ReadWithin(buffer, 3, 7.0), 1u);
         EXPECT_EQ(buffer[0], 0x05);
       }},
      {"Drain", [&] { port.Drain(); }},
      {"DiscardInput", [&] { port.DiscardInput(); }},
      {"gone", [&] { EXPECT_FALSE(port.gone()); }},
      {"Reopen", [&] { port.Reopen(); }},
  };
  for (const Case& c : cases) {
    inner.calls.clear();
    c.action();
    // The trace may ask HasModemLines for its own line; nothing else.
    if (std::string(c.call) != "HasModemLines") std::erase(inner.calls, "HasModemLines");
    EXPECT_EQ(inner.calls, std::vector<std::string>{c.call}) << c.call;
  }
  inner.lost = true;
  EXPECT_TRUE(port.gone());
  EXPECT_NE(std::find(trace.lines.begin(), trace.lines.end(), "0 port 1 reopen"), trace.lines.end());

  // A port whose device was lost is opened afresh through its tracer at
  // its next use, so the trace shows the re-opening.
  trace.lines.clear();
  inner.calls.clear();
  EXPECT_EQ(&traced.Port(1), &port);
  EXPECT_FALSE(inner.lost);
  EXPECT_EQ(std::count(inner.calls.begin(), inner.calls.end(), "Reopen"), 1);
  EXPECT_EQ(trace.lines, std::vector<std::string>{"0 port 1 reopen"});
}

// One device of each kind on COM1, which the test can pull and plug back
// in; the test plays the far end.
class Device {
 public:
  virtual ~Device() = default;
  virtual Clock& clock() = 0;
  virtual SerialPorts& ports() = 0;
  virtual void Pull() = 0;
  virtual void PlugBackIn() = 0;
  // A byte from the far end, and what the far end received.
  virtual void Send(std::uint8_t value) = 0;
  virtual std::vector<std::uint8_t> Received(std::size_t n) = 0;
  // What the failure of a lost device names.
  virtual std::string Name() const = 0;
  // How long a lost device may take to be noticed.
  virtual double Noticed() const { return 1.0; }
  // OpenIfPresent says false for it while it is away (no node, no adapter).
  virtual bool AbsentWhileAway() const { return true; }
};

// A USB adapter's tty named by its by-id link: the adapter takes node and
// link with it, and plugged back in it is another tty behind the same link.
class TtyDevice : public Device {
 public:
  TtyDevice() : ports_(clock_), link_(dir_.path() + "/usb-FTDI_FT232R_USB_UART_A1234-if00-port0") {
    PlugBackIn();
    ports_.MapPort(1, link_);
  }
  Clock& clock() override { return clock_; }
  SerialPorts& ports() override { return ports_; }
  void Pull() override {
    pty_.reset();
    unlink(link_.c_str());
  }
  void PlugBackIn() override {
    pty_ = std::make_unique<Pty>();
    if (symlink(pty_->path().c_str(), link_.c_str()) != 0) throw std::runtime_error("no link");
  }
  void Send(std::uint8_t value) override { pty_->Write({value}); }
  std::vector<std::uint8_t> Received(std::size_t n) override { return pty_->Read(n); }
  std::string Name() const override { return link_; }

 private:
  testing::TempDir dir_;
  HostClock clock_;
  HostSerialPorts ports_;
  std::string link_;
  std::unique_ptr<Pty> pty_;
};

// A fixture on a serial server: the server stops, and comes back on the
// same address.
class NetworkDevice : public Device {
 public:
  NetworkDevice() : ports_(clock_), server_(std::make_unique<Ser2netProcess>(pty_.path())) {
    ports_.MapPort(1, server_->address());
  }
  Clock& clock() override { return clock_; }
  SerialPorts& ports() override { return ports_; }
  void Pull() override {
    port_number_ = server_->port();
    server_->Stop();
  }
  void PlugBackIn() override {
    Ser2netSettings settings;
    settings.port = port_number_;
    server_ = std::make_unique<Ser2netProcess>(pty_.path(), settings);
  }
  void Send(std::uint8_t value) override { pty_.Write({value}); }
  std::vector<std::uint8_t> Received(std::size_t n) override { return pty_.Read(n); }
  std::string Name() const override { return "127.0.0.1:" + std::to_string(server_->port()); }
  double Noticed() const override { return Rfc2217Port::kAnswerTimeout; }
  // A server that is not there is reported at start-up, not passed over.
  bool AbsentWhileAway() const override { return false; }

 private:
  Pty pty_;
  HostClock clock_;
  HostSerialPorts ports_;
  std::unique_ptr<Ser2netProcess> server_;
  int port_number_ = 0;
};

class VirtualDevice : public Device {
 public:
  VirtualDevice() : ports_(clock_) {}
  Clock& clock() override { return clock_; }
  SerialPorts& ports() override { return ports_; }
  void Pull() override { ports_.port(1).Vanish(); }
  void PlugBackIn() override { ports_.port(1).PlugIn(); }
  void Send(std::uint8_t value) override { ports_.port(1).PeerSend(value); }
  std::vector<std::uint8_t> Received(std::size_t n) override {
    clock_.AdvanceTo(clock_.Now() + 0.01);
    std::vector<std::uint8_t> got;
    for (const auto& byte : ports_.port(1).sent()) got.push_back(byte.value);
    return std::vector<std::uint8_t>(got.end() - static_cast<long>(std::min(n, got.size())), got.end());
  }
  std::string Name() const override { return "adapter"; }

 private:
  VirtualClock clock_;
  VirtualSerialPorts ports_;
};

// What reaches the program within a few seconds, up to `n` bytes.
std::vector<std::uint8_t> ReadFrom(SerialPort& port, Clock& clock, std::size_t n) {
  std::vector<std::uint8_t> got;
  const double until = clock.Now() + 3;
  while (got.size() < n && clock.Now() < until) {
    std::uint8_t buffer[16];
    got.insert(got.end(), buffer, buffer + port.ReadWithin(buffer, sizeof buffer, until));
  }
  return got;
}

// The device is pulled mid-run: the next action fails with 68 without
// hanging, the port is gone and every action after it fails with 68 at
// once; at its next use the device is looked for afresh, which fails the
// same way while it is away. Plugged back in, the same port serves again,
// opened as at the start.
TEST(SerialPortDevices, AVanishedDeviceFailsWith68AndServesAgainOncePluggedBackIn) {
  const std::map<std::string, std::function<std::unique_ptr<Device>()>> kinds = {
      {"tty", [] { return std::make_unique<TtyDevice>(); }},
      {"rfc2217", [] { return std::make_unique<NetworkDevice>(); }},
      {"virtual", [] { return std::make_unique<VirtualDevice>(); }},
  };
  for (const auto& [kind, make] : kinds) {
    SCOPED_TRACE(kind);
    std::unique_ptr<Device> device = make();
    Clock& clock = device->clock();
    SerialPort& port = device->ports().Port(1);
    port.SetSpeed(115200);
    device->Send(0x5A);
    EXPECT_EQ(ReadFrom(port, clock, 1), std::vector<std::uint8_t>{0x5A});

    device->Pull();
    const double pulled_at = clock.Now();
    Failure first(0);
    while (first.code == 0 && clock.Now() - pulled_at < device->Noticed() + 1) {
      std::uint8_t b;
      first = FailureOf([&] { port.ReadWithin(&b, 1, clock.Now() + 0.1); });
    }
    EXPECT_LT(clock.Now() - pulled_at, device->Noticed());
    EXPECT_EQ(first.code, kDeviceUnavailable);
    EXPECT_NE(std::string(first.what()).find(device->Name()), std::string::npos) << first.what();
    EXPECT_TRUE(port.gone());
    const double failed_at = clock.Now();
    std::uint8_t buffer[4] = {0x11};
    EXPECT_EQ(CodeOf([&] { port.ReadWithin(buffer, sizeof buffer, clock.Now() + 5); }), kDeviceUnavailable);
    EXPECT_EQ(CodeOf([&] { port.Read(buffer, sizeof buffer); }), kDeviceUnavailable);
    EXPECT_EQ(CodeOf([&] { port.Write(buffer, 1); }), kDeviceUnavailable);
    EXPECT_LT(clock.Now() - failed_at, 1.0);
    EXPECT_EQ(CodeOf([&] { device->ports().Port(1); }), kDeviceUnavailable);
    EXPECT_TRUE(port.gone());
    if (device->AbsentWhileAway())
      EXPECT_FALSE(device->ports().OpenIfPresent(1));
    else
      EXPECT_EQ(CodeOf([&] { device->ports().OpenIfPresent(1); }), kDeviceUnavailable);

    device->PlugBackIn();
    EXPECT_EQ(&device->ports().Port(1), &port);
    EXPECT_FALSE(port.gone());
    EXPECT_EQ(port.Speed(), 9600u);
    EXPECT_TRUE(device->ports().OpenIfPresent(1));
    port.Write(buffer, 1);
    EXPECT_EQ(device->Received(1), std::vector<std::uint8_t>{0x11});
    device->Send(0xA5);
    EXPECT_EQ(ReadFrom(port, clock, 1), std::vector<std::uint8_t>{0xA5});
  }
}

}  // namespace
}  // namespace gx5t
