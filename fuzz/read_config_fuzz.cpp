// Feeds arbitrary bytes as a configuration file to the configuration reader.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "config/config_file.h"
#include "platform/host_files.h"
#include "platform/virtual_clock.h"
#include "platform/virtual_display.h"
#include "platform/virtual_keyboard.h"
#include "platform/virtual_serial.h"
#include "program/app.h"
#include "program/error_table.h"

namespace {

// The function-local static makes the directory once per process, on the first call, so every
// later input overwrites the same F.CFG rather than leaving another directory behind.
const std::string& Dir() {
  static const std::string dir = [] {
    // mkdtemp writes the chosen name over the six X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/gx5t-fuzz-XXXXXX";
    return std::string(mkdtemp(pattern));
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace gx5t;
  // The temporary stream closes at the end of this statement, so the bytes are flushed before
  // ReadConfig runs.
  std::ofstream(Dir() + "/F.CFG", std::ios::binary).write(reinterpret_cast<const char*>(data),
                                                         static_cast<std::streamsize>(size));
  VirtualClock clock;
  VirtualKeyboard keyboard(clock);
  VirtualDisplay display;
  VirtualSerialPorts ports(clock);
  HostFileSystem files;
  files.MapDrive('C', Dir());
  App app(Platform{clock, keyboard, display, files, ports}, "");
  app.Config.SetKeys();
  InstallErrorTable(app);
  std::string name = "C:\\F.CFG";
  try {
    ReadConfig(app.rt, app.Config, name);
  } catch (const ScriptSpent&) {
    // A failure dialogue waited for a key: nothing more to read.
  }
  // Rows count from 1. This also runs after ScriptSpent, so values left by a half-read file must
  // pass too.
  for (int row = 1; row <= ConfigTable::kRows; ++row) {
    const std::string& v = app.Config.ConfigValue(row);
    for (char c : v)
      if (c >= 'a' && c <= 'z') std::abort();  // every value is upper-cased
  }
  return 0;
}
