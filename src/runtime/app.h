#pragma once
// The program's one context: the runtime every operation runs on, and the
// program-wide values (named as the operators' documentation names them).
// Operations are free functions over an App.
#include <cstdint>
#include <functional>
#include <string>

#include "runtime/config_table.h"
#include "runtime/runtime.h"

namespace gx5t {

// What the last write step found (NgCode); the writer's image refusal,
// kImageRefused, comes after these.
constexpr int kNgNone = 0;
constexpr int kNgNoSync = 1;      // no synchronisation
constexpr int kNgNoAnswer = 2;    // no answer within the time-out
constexpr int kNgNak = 3;         // the board refused a frame or a command
constexpr int kNgChecksum = 4;    // the board's checksum differs from the page's

// What a write sends (WriteMode), as F2, F3 and F1 ask.
constexpr int kWriteAll = 1;             // the firmware, then the individual data
constexpr int kWriteIndividualData = 2;  // the individual data file alone
constexpr int kWriteFirmware = 3;        // the firmware's pages below the individual data start page

class App {
 public:
  App(Platform platform, std::string command_tail);
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  Runtime rt;

  // The command tail as the program received it (host options removed).
  std::string CommandTail;

  // Start-up values.
  std::string LaunchOption;
  std::string StartDir;
  std::string ConfigFileName;
  std::string MachineType;
  std::string EndKey;  // the keystroke bound to the end action, "" before start-up step 16
  bool ExtendedMode() const { return LaunchOption == "-KZX" || LaunchOption == "-K"; }
  bool FlashIdUnlocked() const { return LaunchOption == "-KZX"; }

  ConfigTable Config;

  // Serial settings.
  std::string SelectedPort;
  std::string DataPath;
  std::string BaudPrefix;
  double BaudDivisor = 0;
  std::uint16_t ComBase = 0;

  // Image and protocol values.
  std::string SflStopMarker;
  int NgCode = 0;
  int ReplyByte = 0;
  int WriteMode = 0;
  std::uint16_t FirmwareSum = 0;
  int RetryCount = 0;

  // Called after each page that was acknowledged and whose checksum
  // matched (the progress of an unattended write); empty in the menu program.
  std::function<void(std::uint32_t page)> PageWritten;
};

}  // namespace gx5t
