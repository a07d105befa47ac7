#include "serial/com_port.h"

#include <cmath>

#include "config/config_table.h"
#include "runtime/runtime.h"
#include "runtime/transport.h"
#include "runtime/uart_model.h"
#include "runtime/text.h"
#include "serial/serial_link.h"
#include "runtime/timing.h"

namespace gx5t {

namespace {

constexpr const char* kChannelOptions = ",N,8,2,BIN,CD0,CS0,DS0";
constexpr std::uint8_t kDlab = 0x80;
constexpr std::uint16_t kLcr = 3, kMcr = 4;
constexpr double kLinePulseMs = 2.5;

bool IsPortKey(const std::string& key) { return key.size() == 1 && key[0] >= '1' && key[0] <= '4'; }

// Channel actions, each one failing action of the error trap.
void OpenChannel(Runtime& rt, const std::string& open_string) {
  rt.trap.Run([&] {
    rt.events.Check();
    rt.serial.Open(open_string);
  });
}

// Clears RTS, OUT1, OUT2 and LOOP; DTR (the target's +5V) keeps its state.
void KeepOnlyDtr(Runtime& rt, std::uint16_t mcr) { PortOut(rt, mcr, PortIn(rt, mcr) & 0x01); }

// The low 8 bits of the divisor as the UART latch receives them. A value
// no integer register could hold (never typed in practice) gives 0.
std::uint8_t DivisorLatchByte(double divisor) {
  double rounded = RoundHalfEven(divisor);
  if (!std::isfinite(rounded)) return 0;
  double low = std::fmod(rounded, 256.0);
  if (low < 0) low += 256.0;
  return static_cast<std::uint8_t>(low);
}

void OpenStandard(Runtime& rt, const SerialLink& link) {
  OpenChannel(rt, StandardOpenString(link.BaudPrefix));
  FlushInput(rt);
}

// The target sees: MD low; 2.5 ms later +5V and MD high; 2.5 ms later both
// low; at least 2.5 ms later both high, from then on at the extended speed.
void OpenDirect(Runtime& rt, SerialLink& link) {
  link.BaudPrefix = "48";
  const std::uint16_t base = ComBaseOfPort(link.SelectedPort);
  if (base != 0) {
    const std::uint16_t mcr = base + kMcr;
    const std::string open_string = "COM" + link.SelectedPort + ":9600" + kChannelOptions;
    KeepOnlyDtr(rt, mcr);
    DelayMs(rt, kLinePulseMs);
    OpenChannel(rt, open_string);
    DelayMs(rt, kLinePulseMs);
    CloseComPort(rt);
    KeepOnlyDtr(rt, mcr);
    DelayMs(rt, kLinePulseMs);
    OpenChannel(rt, open_string);
    WriteBaudDivisor(rt, link);
  }
  // With a port outside COM1 to COM4 nothing was opened, and the flush
  // reports the closed channel.
  FlushInput(rt);
}

}  // namespace

std::string StandardOpenString(const std::string& baud_prefix) { return "COM1:" + baud_prefix + "00" + kChannelOptions; }

std::uint16_t ComBaseOfPort(const std::string& port) {
  return IsPortKey(port) ? UartModel::BaseOfPort(port[0] - '0') : 0;
}

void ChooseComPort(Runtime& rt, SerialLink& link, ConfigTable& config, const std::string& machine_type) {
  rt.console.PrintLine("Do you want to change the COM PORT from COM1 to COM4 ? ");
  rt.console.PrintLine("Press 1 to 4 key to select the COM PORT. [Default:COM1]");
  std::string key = ReadMenuKey(rt);
  if (IsPortKey(key)) {
    link.SelectedPort = key;
  } else {
    rt.console.PrintLine("COM1 Selected.");
    link.SelectedPort = "1";
  }
  SetComBase(link, machine_type);
  config.SetConfigValue(kRowComPort, link.SelectedPort);
  config.SetConfigValue(kRowBo, link.BaudPrefix);
}

void SetComBase(SerialLink& link, const std::string& machine_type) {
  if (machine_type != "I") return;
  if (std::uint16_t base = ComBaseOfPort(link.SelectedPort)) link.ComBase = base;
}

void CloseComPort(Runtime& rt) {
  rt.trap.Run([&] {
    rt.events.Check();
    rt.serial.Close();
  });
}

void OpenComPort(Runtime& rt, SerialLink& link, const std::string& machine_type) {
  if (machine_type == "N")
    OpenStandard(rt, link);
  else
    OpenDirect(rt, link);
}

// With ComBase 0 these addresses belong to no UART and nothing is touched.
void WriteBaudDivisor(Runtime& rt, const SerialLink& link) {
  const std::uint16_t lcr = link.ComBase + kLcr;
  const std::uint8_t x = PortIn(rt, lcr);
  PortOut(rt, lcr, static_cast<std::uint8_t>(x | kDlab));
  PortOut(rt, link.ComBase, DivisorLatchByte(link.BaudDivisor));
  PortOut(rt, lcr, static_cast<std::uint8_t>(x & ~kDlab));
}

}  // namespace gx5t
