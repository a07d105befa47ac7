// Throughput and memory of the HEX/S-record converter, measured side by
// side in one run; prints figures, asserts nothing.
//
//   throughput: a 16 MB S3 file (objcopy, random data) converted to SFL by
//               our converter, and read by srec_cat writing Intel HEX;
//               ratio of the best of five runs each (bar: <= 0.5)
//   memory:     peak resident memory of a fresh process converting a 1 MB
//               and a 64 MB input (bar: they differ by less than 1 MB)
//
// Usage: convert_bench [--child INPUT OUTPUT]  (the child runs one conversion)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "image/fhenkan/hex_to_sfl.h"

namespace {

using gx5t::HexToSflConverter;
using gx5t::SflLineKind;

// Converts INPUT into the SFL file OUTPUT, reading and writing through
// 64 KB buffers; lines end in LF or CR LF. Returns the page lines written.
long Convert(const std::string& input, const std::string& output) {
  FILE* in = std::fopen(input.c_str(), "rb");
  FILE* out = std::fopen(output.c_str(), "wb");
  if (!in || !out) {
    std::perror("open");
    std::exit(2);
  }
  static char out_buffer[1 << 16];
  std::setvbuf(out, out_buffer, _IOFBF, sizeof out_buffer);
  long pages = 0;
  HexToSflConverter converter(0xFFFF, [&](std::string_view line, SflLineKind kind) {
    std::fwrite(line.data(), 1, line.size(), out);
    std::fwrite("\r\n", 1, 2, out);
    pages += kind == SflLineKind::kPage;
  });
  std::vector<char> buffer(1 << 16);
  std::string carry;  // a line split between two reads
  bool ended = false;
  for (std::size_t n; !ended && (n = std::fread(buffer.data(), 1, buffer.size(), in)) > 0;) {
    std::string_view chunk(buffer.data(), n);
    for (std::size_t eol; !ended && (eol = chunk.find('\n')) != std::string_view::npos;) {
      std::string_view line = chunk.substr(0, eol);
      if (!carry.empty()) {
        carry.append(line);
        line = carry;
      }
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      ended = !converter.FeedLine(line);
      carry.clear();
      chunk.remove_prefix(eol + 1);
    }
    carry.append(chunk);
  }
  if (!ended && !carry.empty()) converter.FeedLine(carry);
  converter.Finish();
  std::fclose(in);
  std::fclose(out);
  return pages;
}

int Shell(const std::string& command) { return std::system(command.c_str()); }

// `bytes` of random data as an S3 file made by objcopy.
void MakeS3(const std::string& dir, const std::string& name, std::size_t bytes, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<char> data(bytes);
  for (char& c : data) c = static_cast<char>(random());
  const std::string bin = dir + "/" + name + ".bin";
  std::ofstream(bin, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
  if (Shell("objcopy -I binary -O srec --srec-forceS3 " + bin + " " + dir + "/" + name)) {
    std::fprintf(stderr, "objcopy failed (Debian package binutils)\n");
    std::exit(2);
  }
  std::filesystem::remove(bin);
}

template <class F>
double BestSeconds(int runs, F&& f) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

// Peak resident memory (KB) of a fresh process converting `input`.
long ChildPeakKb(const std::string& input, const std::string& output) {
  const pid_t pid = fork();
  if (pid == 0) {
    execl("/proc/self/exe", "convert_bench", "--child", input.c_str(), output.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "the child conversion failed\n");
    std::exit(2);
  }
  return usage.ru_maxrss;
}

double MegaBytes(const std::string& path) { return static_cast<double>(std::filesystem::file_size(path)) / 1e6; }

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--child") == 0) return Convert(argv[2], argv[3]) > 0 ? 0 : 1;

  char pattern[] = "/tmp/gx5t-bench-XXXXXX";
  const std::string dir = mkdtemp(pattern);
  if (Shell("command -v srec_cat >/dev/null")) {
    std::fprintf(stderr, "srec_cat is missing (Debian package srecord)\n");
    return 2;
  }

  // Throughput. 5.6 MB of data give 350000 records of 16 bytes: 16.8 MB of S3.
  MakeS3(dir, "big.s37", 5'600'000, 1);
  const std::string big = dir + "/big.s37";
  long pages = 0;
  double ours = 1e30, theirs = 1e30;
  for (int round = 0; round < 5; ++round) {  // interleaved, so both see the same machine
    ours = std::min(ours, BestSeconds(1, [&] { pages = Convert(big, dir + "/big.sfl"); }));
    theirs = std::min(theirs, BestSeconds(1, [&] {
      if (Shell("srec_cat " + big + " -motorola -o " + dir + "/big.hex -intel")) std::exit(2);
    }));
  }
  std::printf("throughput: %.1f MB S3 input, %ld page lines\n", MegaBytes(big), pages);
  std::printf("  ours     %.3f s  (%.0f MB/s)\n", ours, MegaBytes(big) / ours);
  std::printf("  srec_cat %.3f s  (%.0f MB/s)\n", theirs, MegaBytes(big) / theirs);
  std::printf("  ratio ours / srec_cat = %.3f  (bar <= 0.5: %s)\n", ours / theirs, ours / theirs <= 0.5 ? "met" : "NOT met");

  // Memory. The 64 MB input is four 16 MB files one after the other: each
  // fills pages below the start page, so every page is written.
  MakeS3(dir, "small.s37", 350'000, 2);
  const std::string small = dir + "/small.s37", huge = dir + "/huge.s37";
  Shell("cat " + big + " " + big + " " + big + " " + big + " > " + huge);
  const long small_kb = ChildPeakKb(small, dir + "/small.sfl");
  const long huge_kb = ChildPeakKb(huge, dir + "/huge.sfl");
  std::printf("memory: peak resident of a fresh process converting\n");
  std::printf("  %5.1f MB input: %ld KB\n", MegaBytes(small), small_kb);
  std::printf("  %5.1f MB input: %ld KB\n", MegaBytes(huge), huge_kb);
  std::printf("  difference %ld KB  (bar < 1024 KB: %s)\n", huge_kb - small_kb,
              std::labs(huge_kb - small_kb) < 1024 ? "met" : "NOT met");

  std::filesystem::remove_all(dir);
  return 0;
}
