#include "program/configuration_fault.h"

#include "config/config_file.h"
#include "image/sfl_format.h"
#include "program/app.h"
#include "runtime/serial_channel.h"
#include "runtime/text.h"
#include "serial/com_port.h"

namespace gx5t {

namespace {

// Short enough for one line of the menu's screen.
std::string LastAddressFault(const ConfigTable& config) {
  const std::string& address = config.ConfigValue(kRowFlashWritingLastAddress);
  if (address.empty()) return "no FLASH WRITING LAST ADDRESS entry (a hexadecimal address such as 1FFFF)";
  if (!IsLastAddress(address))
    return "FLASH WRITING LAST ADDRESS=" + address + ": not a hexadecimal address 0 to " +
           HexDigits(kHighestLastAddress, 6);
  return "";
}

std::string ComFault(const App& app) {
  const ConfigTable& config = app.Config;
  const bool standard = app.start.MachineType == "N";  // COM1 at BO$; any other type: COM_PORT at COM_SPEED
  if (!standard) {
    const std::string& port = app.link.SelectedPort;
    if (port.empty()) return "the configuration has no COM_PORT entry (1 to 4)";
    if (port.size() != 1 || port[0] < '1' || port[0] > '4') return "COM_PORT=" + port + ": not a COM port (1 to 4)";
  } else if (!OpenStringTaken(StandardOpenString(app.link.BaudPrefix))) {
    return "BO$=" + app.link.BaudPrefix + ": machine type N opens COM1 at BO$ hundreds of bit/s (96 for 9600), up to 1152";
  }
  // The speed entry: a blank, the speed, " BPS" (start-up drops the last
  // three characters and reads the number in the rest).
  const std::string speed = config.ConfigValue(kRowComSpeed);
  if (speed.size() < 3) {
    if (!standard) return "the configuration has no COM_SPEED entry (such as COM_SPEED= 115200 BPS;)";
    return "";  // not used by the standard opening, and start-up passes it by
  }
  const double bits_per_second = NumberInText(speed.substr(0, speed.size() - 3));
  if (!(bits_per_second > 0))
    return "COM_SPEED=" + speed + ": not a speed above 0 bit/s (such as COM_SPEED= 115200 BPS;)";
  // The standard opening runs at BO$; the others at the divisor start-up
  // derived from this entry.
  if (!standard && DivisorOfSpeed(bits_per_second) == 0)
    return "COM_SPEED=" + speed + ": not 115200 / a divisor 1 to 255 (such as 9600)";
  return "";
}

}  // namespace

std::string ConfigurationFault(const App& app) {
  if (std::string fault = ComFault(app); !fault.empty()) return fault;
  return LastAddressFault(app.Config);
}

}  // namespace gx5t
