#pragma once
// What the write benchmarks share: a scratch directory holding APP.SFL of
// `pages` pages from page 0 (and the bytes it puts in the flash), the
// configuration of an unattended write of all of them, and the completion
// line.
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "config/config_file.h"
#include "image/sfl_format.h"
#include "platform/host_files.h"
#include "platform/prompt_answerer.h"
#include "platform/virtual_clock.h"
#include "platform/virtual_display.h"
#include "platform/virtual_keyboard.h"
#include "platform/virtual_serial.h"
#include "protocol/write_sequence.h"
#include "serial/line_control.h"
#include "program/app.h"
#include "runtime/text.h"
#include "target/virtual_target.h"
#include "support/write_setup.h"

namespace gx5t::bench {

struct ImageDir {
  explicit ImageDir(int pages) {
    std::string pattern = (std::filesystem::temp_directory_path() / "gx5t-bench-XXXXXX").string();
    path = mkdtemp(pattern.data());
    std::ofstream out(path + "/APP.SFL", std::ios::binary);
    for (int page = 0; page < pages; ++page) {
      PageBytes bytes;
      for (int i = 0; i < kPageSize; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(page * 3 + i * 5);
      out << FormatPageLine(static_cast<std::uint32_t>(page), bytes) << "\r\n";
      image.append(bytes.begin(), bytes.end());
    }
  }
  ~ImageDir() { std::filesystem::remove_all(path); }
  ImageDir(const ImageDir&) = delete;
  ImageDir& operator=(const ImageDir&) = delete;
  std::string path;
  std::string image;  // the flash bytes of the pages, in page order
};

// The most pages the app mode writes: it sends the pages below the
// individual data start page, which is at most FFFFh.
constexpr int kMostAppPages = 0xFFFF;

// The individual data start page and the flash writing last address that
// write every page of an ImageDir of `pages` pages (at most kMostAppPages).
inline std::string StartPageFor(int pages) { return HexDigits(static_cast<std::uint32_t>(pages), 4); }
inline std::string LastAddressFor(int pages) { return HexDigits(static_cast<std::uint32_t>(pages * 128 - 1), 6); }

// BENCH.CFG in `dir`: machine type I on COM1 at 115200 bit/s, writing
// APP.SFL's `pages` pages with F1 (or gx5t write's app mode).
inline void WriteBenchConfig(const std::string& dir, int pages) {
  std::ofstream cfg(dir + "/BENCH.CFG", std::ios::binary);
  cfg << kConfigHeader << "\r\nPC$=I;\r\nCOM_PORT=1;\r\nINDIVIDUAL_DATA_FILE=;\r\nINDIVIDUAL_DATA_START_PAGE="
      << StartPageFor(pages) << ";\r\nCOM_SPEED= 115200 bps;\r\nAPP_PRG=APP.SFL;\r\n"
      << "BO$=48;\r\nPATH$=;\r\nFLASH WRITING LAST ADDRESS=" << LastAddressFor(pages) << ";\r\nID=;\r\nEND\r\n";
}

inline void Configure(App& app, int pages) {
  SetUpUnattendedWrite(app, StartPageFor(pages), LastAddressFor(pages));
  app.write.WriteMode = 3;
}

inline bool Completed(const VirtualDisplay& display) {
  auto lines = display.Transcript();
  return std::find(lines.begin(), lines.end(), " The writing of flash ROM completed.") != lines.end();
}

// CPU seconds (user and system) of this process (RUSAGE_SELF) or of the
// children it has waited for (RUSAGE_CHILDREN).
inline double CpuSeconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// Seconds of virtual time for the write sequence of `pages` pages against
// the simulated board on a virtual UART with `serial`'s adapter; < 0 when
// it failed. `between` may put a port layer between the program and the UART.
inline double VirtualWrite(int pages, const VirtualSerialOptions& serial,
                           const std::function<SerialPorts&(VirtualSerialPorts&)>& between = nullptr) {
  ImageDir image(pages);
  VirtualClock clock(1e-5);
  VirtualKeyboard keys(clock);
  VirtualDisplay display;
  HostFileSystem files(image.path);
  files.MapDrive('C', image.path);
  VirtualSerialPorts virtual_ports(clock, serial);
  SerialPorts& ports = between ? between(virtual_ports) : virtual_ports;
  target::VirtualTarget board(clock, virtual_ports.port(1));
  App app(Platform{clock, keys, display, files, ports}, "");
  Configure(app, pages);
  app.rt.timing.LoopsPerMs = 100;  // one busy-wait pass costs 10 us of virtual time
  SetPowerLine(app.rt, app.link, 0);
  const double start = clock.Now();
  try {
    RunWriteSequence(app.rt, app.write, WriteSettingsOf(app));
  } catch (const ScriptSpent&) {
    // the closing key prompt: the write is over
  }
  return Completed(display) ? clock.Now() - start : -1;
}

}  // namespace gx5t::bench
