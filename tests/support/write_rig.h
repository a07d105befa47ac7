#pragma once
// A whole program in virtual time with the simulated target board on COM1,
// set up as start-up leaves it (direct UART opening, 115200 bit/s, delays
// calibrated), plus SFL images built from pages and the program's bytes on
// the wire read back as frames and commands.
#include <map>
#include <string>
#include <vector>

#include "image/sfl_format.h"
#include "protocol/write_sequence.h"
#include "runtime/text.h"
#include "target/virtual_target.h"
#include "support/write_setup.h"
#include "support/test_rig.h"

namespace gx5t::testing {

struct Page {
  int number;
  std::vector<std::uint8_t> bytes;  // 128
};

// 128 bytes that differ from page to page; `salt` makes another image.
inline Page MakePage(int number, int salt = 0) {
  Page p{number, std::vector<std::uint8_t>(128)};
  for (int i = 0; i < 128; ++i) p.bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(number * 31 + i * 7 + salt * 13 + 1);
  return p;
}

inline std::string PageLine(const Page& p) {
  PageBytes bytes;
  std::copy(p.bytes.begin(), p.bytes.end(), bytes.begin());
  return FormatPageLine(static_cast<std::uint32_t>(p.number), bytes);
}

// An SFL file: the lines, each ended by CR LF.
inline std::string SflFile(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\r\n";
  return text;
}

inline std::string SflFile(const std::vector<Page>& pages) {
  std::vector<std::string> lines;
  for (const Page& p : pages) lines.push_back(PageLine(p));
  return SflFile(lines);
}

// The program's bytes on the wire after synchronisation, read as frames and
// commands. Anything else there is a fault of the writer.
struct WireFrame {
  int page;
  std::vector<std::uint8_t> data;
  int sum;
};
struct WireWrite {
  std::vector<WireFrame> frames;
  int commands = 0;
  bool well_formed = true;
};

inline WireWrite ReadWire(const std::vector<VirtualSerialPort::WireByte>& sent) {
  WireWrite w;
  std::size_t i = 0;
  while (i < sent.size() && (sent[i].value == 0x00 || sent[i].value == 0x5A)) ++i;
  while (i < sent.size()) {
    if (sent[i].value == 0x57 && i + 133 <= sent.size()) {
      WireFrame f;
      f.page = sent[i + 1].value * 256 + sent[i + 2].value;
      for (std::size_t k = 0; k < 128; ++k) f.data.push_back(sent[i + 3 + k].value);
      f.sum = sent[i + 131].value * 256 + sent[i + 132].value;
      w.frames.push_back(std::move(f));
      i += 133;
    } else if (sent[i].value == 0xAA && i + 3 <= sent.size() && sent[i + 1].value == 0x55 &&
               sent[i + 2].value == 0xA0) {
      ++w.commands;
      i += 3;
    } else {
      w.well_formed = false;
      return w;
    }
  }
  return w;
}

class WriteRig {
 public:
  explicit WriteRig(target::TargetFaults faults = {}, VirtualSerialOptions serial = {})
      : rig("-K", serial, /*spin_cost=*/1e-5),
        board(rig.clock, rig.ports.port(1), std::move(faults)) {
    App& app = rig.app;
    SetUpUnattendedWrite(app, "40", "1FFFF");
    app.start.LaunchOption = "-K";
    app.rt.timing.LoopsPerMs = 100;  // exact: one busy-wait pass costs 10 us here
  }

  App& app() { return rig.app; }
  target::TargetBoard& target() { return board.board(); }
  VirtualSerialPort& port() { return rig.ports.port(1); }

  void SetStartPage(const std::string& v) { rig.app.Config.SetConfigValue(kRowIndividualDataStartPage, v); }
  void SetLastAddress(const std::string& v) {
    rig.app.Config.SetConfigValue(kRowFlashWritingLastAddress, v);
    ComputeStopMarker(rig.app);
  }

  // Runs one write as the F1 (3), F2 (1) or F3 (2) handler does, up to the
  // closing key prompt. Returns the lines the write printed.
  std::vector<std::string> Write(int write_mode) {
    App& app = rig.app;
    app.write.WriteMode = write_mode;
    if (write_mode == 3) app.write.FirmwareSum = 0;
    const std::size_t before = rig.Lines().size();
    const int bells_before = rig.display.bells();
    returned_to_menu = false;
    start_time = rig.clock.Now();
    rig.RunPart([&] { returned_to_menu = RunWriteSequence(app.rt, app.write, WriteSettingsOf(app)).abandoned; });
    end_time = rig.clock.Now();
    bells = rig.display.bells() - bells_before;
    std::vector<std::string> all = rig.Lines();
    return std::vector<std::string>(all.begin() + static_cast<long>(before), all.end());
  }

  // The flash as the image should have left it: erased, then each page
  // written in file order.
  static std::map<int, std::vector<std::uint8_t>> Expected(const std::vector<Page>& pages) {
    std::map<int, std::vector<std::uint8_t>> m;
    for (const Page& p : pages) m[p.number] = p.bytes;
    return m;
  }
  // Every page of the flash equals `expected`, the others are erased.
  ::testing::AssertionResult FlashHolds(const std::map<int, std::vector<std::uint8_t>>& expected) {
    const target::TargetFlash& flash = target().flash();
    for (int page = 0; page < target::kFlashPages; ++page) {
      auto it = expected.find(page);
      if ((it != expected.end()) != flash.Written(page))
        return ::testing::AssertionFailure() << "page " << page << (flash.Written(page) ? " written" : " not written");
      if (it == expected.end()) continue;
      auto bytes = flash.Page(page);
      if (!std::equal(bytes.begin(), bytes.end(), it->second.begin()))
        return ::testing::AssertionFailure() << "page " << page << " differs";
    }
    return ::testing::AssertionSuccess();
  }

  Rig rig;
  target::VirtualTarget board;
  bool returned_to_menu = false;
  double start_time = 0, end_time = 0;
  int bells = 0;
};

inline bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace gx5t::testing
