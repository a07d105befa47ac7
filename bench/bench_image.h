#pragma once
// What the write benchmarks share: a scratch directory holding APP.SFL of
// `pages` pages from page 0 (and the bytes it puts in the flash), the
// configuration of an unattended write of all of them, and the completion
// line.
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "image/sfl_format.h"
#include "platform/virtual_display.h"
#include "shell/app.h"
#include "shell/text.h"
#include "target/write_setup.h"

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

// The individual data start page and the flash writing last address that
// write every page of an ImageDir of `pages` pages.
inline std::string StartPageFor(int pages) { return HexDigits(static_cast<std::uint32_t>(pages), 4); }
inline std::string LastAddressFor(int pages) { return HexDigits(static_cast<std::uint32_t>(pages * 128 - 1), 6); }

inline void Configure(App& app, int pages) {
  SetUpUnattendedWrite(app, StartPageFor(pages), LastAddressFor(pages));
  app.WriteMode = 3;
}

inline bool Completed(const VirtualDisplay& display) {
  auto lines = display.Transcript();
  return std::find(lines.begin(), lines.end(), " The writing of flash ROM completed.") != lines.end();
}

}  // namespace gx5t::bench
