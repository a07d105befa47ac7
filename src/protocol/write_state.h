#pragma once
// What a write keeps while it runs: what the last step found (NgCode), the
// byte last received, the page's attempts, the firmware's running sum, what
// the write sends (WriteMode, the constants beside the page selection in
// image/sfl_format.h) and who hears of each page written. The protocol reads
// and sets it; the menu program keeps it in its App.
#include <cstdint>
#include <functional>
#include <string>

#include "image/sfl_format.h"     // the WriteMode values

namespace gx5t {

class ConfigTable;
struct SerialLink;

// What the last write step found (NgCode); the writer's image refusal,
// kImageRefused, comes after these.
constexpr int kNgNone = 0;
constexpr int kNgNoSync = 1;      // no synchronisation
constexpr int kNgNoAnswer = 2;    // no answer within the time-out
constexpr int kNgNak = 3;         // the board refused a frame or a command
constexpr int kNgChecksum = 4;    // the board's checksum differs from the page's

struct WriteState {
  int NgCode = 0;
  int ReplyByte = 0;
  int WriteMode = 0;
  std::uint16_t FirmwareSum = 0;  // the data bytes of the pages sent, each page once
  int RetryCount = 0;
  // Called after each page that was acknowledged and whose checksum
  // matched (the progress of an unattended write); empty in the menu program.
  std::function<void(std::uint32_t page)> PageWritten;
};

// What a write reads of the program's settings: the configuration (the
// images' names, the data path, the individual data start page), the link
// it opens and the machine type that says how, the start directory (shown
// with the firmware's name), the marker at which an image ends, and why no
// write may run on them ("" when one may).
struct WriteSettings {
  const ConfigTable& config;
  SerialLink& link;
  const std::string& machine_type;
  const std::string& start_dir;
  const std::string& stop_marker;
  std::string refusal = "";
};

}  // namespace gx5t
