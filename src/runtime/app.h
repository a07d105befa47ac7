#pragma once
// The program's one context: the platform seams, the program-wide values
// (named as the operators' documentation names them) and the services every
// operation uses: the event check, the error trap, the console, the two
// channels. Operations are free functions over an App.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "runtime/config_table.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/serial_port.h"
#include "runtime/serial_channel.h"
#include "runtime/uart_model.h"
#include "runtime/console.h"
#include "runtime/error_trap.h"
#include "runtime/events.h"
#include "runtime/timing.h"

namespace gx5t {

struct Platform {
  Clock& clock;
  KeySource& keys;
  Display& display;
  FileSystem& files;
  SerialPorts& ports;
};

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

  Platform os;
  Events events{*this};
  ErrorTrap trap{*this};
  Console console{*this};
  UartModel uart{*this};
  SerialChannel serial{*this};  // channel 1

  // The command tail as the program received it (host options removed).
  std::string CommandTail;

  // Start-up values.
  std::string LaunchOption;
  std::string StartDir;
  std::string ConfigFileName;
  std::string MachineType;
  int TextColour = 15;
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

  // Timing. The counter is a double: it counts exactly far beyond what a
  // fast machine reaches in the 2-second calibration.
  PauseKind Pauses = PauseKind::kCalibrated;
  double LoopsPerMs = 0;
  double LoopCounter = 0;
  std::string TimerState;
  double MeasureCount = 0;

  // Image and protocol values.
  std::string SflStopMarker;
  int NgCode = 0;
  int ReplyByte = 0;
  int WriteMode = 0;
  std::uint16_t FirmwareSum = 0;
  int RetryCount = 0;

  // Channel 2: the file of the configuration reader and writer and of the
  // image reader. Each action is one failing action for the error trap;
  // actions on a closed channel fail with code 52.
  void OpenFile2ForRead(const std::string& name);
  // The name is built inside the action, so a repeat after the path
  // dialogue opens the file under the data path as it stands then.
  void OpenFile2ForRead(const std::function<std::string()>& name);
  void OpenFile2ForWrite(const std::string& name);  // replaces the file on close
  bool File2AtEnd();
  std::string File2ReadLine();
  void File2WriteLine(std::string_view line);
  void CloseFile2();
  bool File2IsOpen() const { return file2_ != nullptr; }
  // True while a read open of channel 2 is failing: the missing-file
  // recovery then opens the file the operator names in its place.
  bool OpeningFile2ForRead() const { return opening_file2_for_read_; }
  // Closes channel 2 and the serial channel (error trap, end action).
  void CloseChannels();

  // Set once the main menu has been drawn for the first time.
  bool MenuReady = false;

  // No one at the keyboard (a write or conversion from a script): the trap
  // asks nothing and ends the run where the program would ask or repeat,
  // and no key is awaited.
  bool Unattended = false;
  // Called after each page that was acknowledged and whose checksum
  // matched (the progress of an unattended write); empty in the menu program.
  std::function<void(std::uint32_t page)> PageWritten;

 private:
  std::unique_ptr<TextFile> file2_;
  bool opening_file2_for_read_ = false;
  bool file2_read_failed_ = false;
};

}  // namespace gx5t
