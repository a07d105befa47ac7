#include "serial/com_port.h"

#include <cmath>
#include <cstdint>

#include "protocol/transport.h"
#include "shell/app.h"
#include "shell/text.h"
#include "shell/timing.h"

namespace gx5t {

namespace {

constexpr std::uint16_t kLcr = 3, kMcr = 4;

std::string ChannelSpec(const std::string& port, const std::string& speed) {
  return "COM" + port + ":" + speed + ",N,8,2,BIN,CD0,CS0,DS0";
}

void OpenChannel(App& app, const std::string& spec) {
  app.trap.Run([&] {
    app.events.Check();
    app.serial.Open(spec);
  });
}

void CloseChannel(App& app) {
  app.trap.Run([&] {
    app.events.Check();
    app.serial.Close();
  });
}

std::uint8_t In(App& app, std::uint16_t address) {
  std::uint8_t value = 0;
  app.trap.Run([&] { value = app.uart.In(address); });
  return value;
}

void Out(App& app, std::uint16_t address, std::uint8_t value) {
  app.trap.Run([&] { app.uart.Out(address, value); });
}

}  // namespace

void ChooseComPort(App& app) {
  app.console.PrintLine("Do you want to change the COM PORT from COM1 to COM4 ? ");
  app.console.PrintLine("Press 1 to 4 key to select the COM PORT. [Default:COM1]");
  std::string key = ReadMenuKey(app);
  if (key == "1" || key == "2" || key == "3" || key == "4") {
    app.SelectedPort = key;
  } else {
    app.console.PrintLine("COM1 Selected.");
    app.SelectedPort = "1";
  }
  SetComBase(app, app.MachineType);
  app.Config.SetConfigValue(kRowComPort, app.SelectedPort);
  app.Config.SetConfigValue(kRowBo, app.BaudPrefix);
}

void SetComBase(App& app, const std::string& machine_type) {
  if (machine_type != "I") return;
  int port = app.SelectedPort.size() == 1 ? app.SelectedPort[0] - '0' : 0;
  if (std::uint16_t base = UartModel::BaseOfPort(port)) app.ComBase = base;
}

void OpenComPort(App& app) {
  if (app.MachineType == "N") {
    OpenChannel(app, ChannelSpec("1", app.BaudPrefix + "00"));
    FlushInput(app);
    return;
  }
  app.BaudPrefix = "48";
  int port = app.SelectedPort.size() == 1 ? app.SelectedPort[0] - '0' : 0;
  const std::uint16_t mcr = UartModel::BaseOfPort(port) ? UartModel::BaseOfPort(port) + kMcr : 0;
  // A port outside COM1 to COM4 has no registers and no channel: the flush
  // below then fails on the unopened channel, through the error trap.
  const bool known = mcr != 0;
  const std::string spec = ChannelSpec(app.SelectedPort, "9600");
  if (known) Out(app, mcr, In(app, mcr) & 0x01);
  DelayMs(app, 2.5);
  if (known) OpenChannel(app, spec);
  DelayMs(app, 2.5);
  if (known) CloseChannel(app);
  if (known) Out(app, mcr, In(app, mcr) & 0x01);
  DelayMs(app, 2.5);
  if (known) OpenChannel(app, spec);
  WriteBaudDivisor(app);
  FlushInput(app);
}

void WriteBaudDivisor(App& app) {
  if (app.ComBase == 0) return;  // no UART address is known: nothing is touched
  const std::uint8_t x = In(app, app.ComBase + kLcr);
  Out(app, app.ComBase + kLcr, x | 0x80);
  const long divisor = static_cast<long>(RoundHalfEven(app.BaudDivisor));
  Out(app, app.ComBase, static_cast<std::uint8_t>(divisor & 0xFF));
  Out(app, app.ComBase + kLcr, x & 0x7F);
}

}  // namespace gx5t
