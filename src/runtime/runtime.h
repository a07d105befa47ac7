#pragma once
// What every operation runs on: the platform seams, the event check, the
// error trap, the console, the two channels (the serial channel over the
// 8250 model, and the file channel), the pauses' timing, and the few values
// these services read themselves. The values of the program's own areas
// (the start-up values, the configuration, the serial link, the write
// state) are not here: they are groups of the App (program/app.h), and code
// below the program takes the runtime plus the groups it uses.
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/serial_port.h"
#include "runtime/console.h"
#include "runtime/error_trap.h"
#include "runtime/events.h"
#include "runtime/file_channel.h"
#include "runtime/serial_channel.h"
#include "runtime/timing.h"
#include "runtime/uart_model.h"

namespace gx5t {

struct Platform {
  Clock& clock;
  KeySource& keys;
  Display& display;
  FileSystem& files;
  SerialPorts& ports;
};

class Runtime {
 public:
  explicit Runtime(Platform platform) : os(platform) {}
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  Platform os;
  Events events{*this};
  ErrorTrap trap{*this};
  Console console{*this};
  UartModel uart{*this};
  SerialChannel serial{*this};  // channel 1
  FileChannel file2{*this};     // channel 2
  Timing timing;

  // The colour the menus print in (the machine type chooses it).
  int TextColour = 15;
  // Set once the main menu has been drawn for the first time.
  bool MenuReady = false;
  // No one at the keyboard (a write or conversion from a script): no key
  // is awaited, and start-up installs the trap's answers for a script.
  bool Unattended = false;

  // Closes channel 2 and the serial channel (error trap, end action).
  void CloseChannels();
};

}  // namespace gx5t
