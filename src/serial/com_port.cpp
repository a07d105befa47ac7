#include "serial/com_port.h"

#include <cmath>

#include "runtime/transport.h"
#include "runtime/uart_model.h"
#include "runtime/app.h"
#include "runtime/text.h"
#include "runtime/timing.h"

namespace gx5t {

namespace {

constexpr const char* kChannelOptions = ",N,8,2,BIN,CD0,CS0,DS0";
constexpr std::uint8_t kDlab = 0x80;
constexpr std::uint16_t kLcr = 3, kMcr = 4;
constexpr double kLinePulseMs = 2.5;

bool IsPortKey(const std::string& key) { return key.size() == 1 && key[0] >= '1' && key[0] <= '4'; }

// Channel actions, each one failing action of the error trap.
void OpenChannel(App& app, const std::string& open_string) {
  app.rt.trap.Run([&] {
    app.rt.events.Check();
    app.rt.serial.Open(open_string);
  });
}

// Clears RTS, OUT1, OUT2 and LOOP; DTR (the target's +5V) keeps its state.
void KeepOnlyDtr(App& app, std::uint16_t mcr) { PortOut(app.rt, mcr, PortIn(app.rt, mcr) & 0x01); }

// The low 8 bits of the divisor as the UART latch receives them. A value
// no integer register could hold (never typed in practice) gives 0.
std::uint8_t DivisorLatchByte(double divisor) {
  double rounded = RoundHalfEven(divisor);
  if (!std::isfinite(rounded)) return 0;
  double low = std::fmod(rounded, 256.0);
  if (low < 0) low += 256.0;
  return static_cast<std::uint8_t>(low);
}

void OpenStandard(App& app) {
  OpenChannel(app, StandardOpenString(app.BaudPrefix));
  FlushInput(app);
}

// The target sees: MD low; 2.5 ms later +5V and MD high; 2.5 ms later both
// low; at least 2.5 ms later both high, from then on at the extended speed.
void OpenDirect(App& app) {
  app.BaudPrefix = "48";
  const std::uint16_t base = ComBaseOfPort(app.SelectedPort);
  if (base != 0) {
    const std::uint16_t mcr = base + kMcr;
    const std::string open_string = "COM" + app.SelectedPort + ":9600" + kChannelOptions;
    KeepOnlyDtr(app, mcr);
    DelayMs(app.rt, kLinePulseMs);
    OpenChannel(app, open_string);
    DelayMs(app.rt, kLinePulseMs);
    CloseComPort(app);
    KeepOnlyDtr(app, mcr);
    DelayMs(app.rt, kLinePulseMs);
    OpenChannel(app, open_string);
    WriteBaudDivisor(app);
  }
  // With a port outside COM1 to COM4 nothing was opened, and the flush
  // reports the closed channel.
  FlushInput(app);
}

}  // namespace

std::string StandardOpenString(const std::string& baud_prefix) { return "COM1:" + baud_prefix + "00" + kChannelOptions; }

std::uint16_t ComBaseOfPort(const std::string& port) {
  return IsPortKey(port) ? UartModel::BaseOfPort(port[0] - '0') : 0;
}

void ChooseComPort(App& app) {
  app.rt.console.PrintLine("Do you want to change the COM PORT from COM1 to COM4 ? ");
  app.rt.console.PrintLine("Press 1 to 4 key to select the COM PORT. [Default:COM1]");
  std::string key = ReadMenuKey(app.rt);
  if (IsPortKey(key)) {
    app.SelectedPort = key;
  } else {
    app.rt.console.PrintLine("COM1 Selected.");
    app.SelectedPort = "1";
  }
  SetComBase(app, app.MachineType);
  app.Config.SetConfigValue(kRowComPort, app.SelectedPort);
  app.Config.SetConfigValue(kRowBo, app.BaudPrefix);
}

void SetComBase(App& app, const std::string& machine_type) {
  if (machine_type != "I") return;
  if (std::uint16_t base = ComBaseOfPort(app.SelectedPort)) app.ComBase = base;
}

void CloseComPort(App& app) {
  app.rt.trap.Run([&] {
    app.rt.events.Check();
    app.rt.serial.Close();
  });
}

void OpenComPort(App& app) {
  if (app.MachineType == "N")
    OpenStandard(app);
  else
    OpenDirect(app);
}

// With ComBase 0 these addresses belong to no UART and nothing is touched.
void WriteBaudDivisor(App& app) {
  const std::uint16_t lcr = app.ComBase + kLcr;
  const std::uint8_t x = PortIn(app.rt, lcr);
  PortOut(app.rt, lcr, static_cast<std::uint8_t>(x | kDlab));
  PortOut(app.rt, app.ComBase, DivisorLatchByte(app.BaudDivisor));
  PortOut(app.rt, lcr, static_cast<std::uint8_t>(x & ~kDlab));
}

}  // namespace gx5t
