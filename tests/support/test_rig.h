#pragma once
// A whole program in virtual time: scripted keyboard, screen buffer, files
// in a temporary directory (drive C:), four virtual serial ports.
#include <filesystem>
#include <memory>
#include <string>

#include "platform/faulty_files.h"
#include "platform/virtual_clock.h"
#include "platform/virtual_display.h"
#include "platform/virtual_keyboard.h"
#include "platform/virtual_serial.h"
#include "program/app.h"
#include "program/startup.h"
#include "support/test_files.h"

namespace gx5t::testing {

class Rig {
 public:
  explicit Rig(std::string command_tail = "", VirtualSerialOptions serial = {}, double spin_cost = 1e-5)
      : clock(spin_cost),
        keyboard(clock),
        ports(clock, serial),
        host_files(MakeTestFiles(dir.path())),
        files(*host_files),
        app(Platform{clock, keyboard, display, files, ports}, std::move(command_tail)) {}

  // Runs the whole program until the end key ends it (true) or the
  // keyboard script is spent (false).
  bool Run() {
    try {
      RunProgram(app);
    } catch (const EndProgram&) {
      app.rt.CloseChannels();
      ports.DropAllLines();
      return true;
    } catch (const ScriptSpent&) {
    }
    return false;
  }
  // Runs one piece of the program; the keyboard script ending it is fine.
  template <class F>
  void RunPart(F&& part) {
    try {
      part();
    } catch (const ScriptSpent&) {
    }
  }
  // Every line the program has shown, in order.
  std::vector<std::string> Lines() const { return display.Transcript(); }

  // Writes a host file below the temporary drive C: root.
  void WriteFile(const std::string& relative, const std::string& content) { dir.Write(relative, content); }
  std::string ReadFile(const std::string& relative) const { return dir.Read(relative); }

  TempDir dir;
  VirtualClock clock;
  VirtualKeyboard keyboard;
  VirtualDisplay display;
  VirtualSerialPorts ports;
  std::unique_ptr<FileSystem> host_files;
  FaultyFileSystem files;  // faults are set by the tests that need them
  App app;
};

}  // namespace gx5t::testing
