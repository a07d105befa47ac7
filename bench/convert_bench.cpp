// The HEX/S-record conversion as F5 runs it, measured side by side with
// srec_cat in one run; prints figures, asserts nothing.
//
// Our side is the product's own path: the file utility menu, key "1", the
// two names, ConvertHexToSfl with its event check on every line, the host
// file layer reading the input and writing the SFL file beside it under a
// temporary name, which takes the SFL name (after fsync) when the whole
// conversion is done. Only the keyboard and the screen are stand-ins.
//
//   throughput: a 16 MB S3 file (objcopy, random data) converted to SFL,
//               and converted to binary by srec_cat, which checks every
//               record too; best of five interleaved runs each
//               (bar: ours <= 0.5 x srec_cat)
//   memory:     peak resident memory of a fresh process (this program in
//               its child mode, which reports its own VmHWM) converting
//               1 MB, 64 MB and 256 MB of S3, with LF and with CR LF line
//               ends
//               (bar: all within 4 MB of each other)
//
// Usage: convert_bench [--child DIR NAME]   (the child converts DIR/NAME)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "program/file_utility_menu.h"
#include "platform/host_clock.h"
#include "platform/host_files.h"
#include "platform/host_serial.h"
#include "platform/keyboard.h"
#include "platform/virtual_display.h"
#include "runtime/app.h"
#include "program/error_table.h"

namespace {

using namespace gx5t;

// Types the menu key and the two names, one key per wait, as a person
// would; then answers any further wait (a failure's key prompt) at once.
class TypedKeys : public KeySource {
 public:
  explicit TypedKeys(const std::string& keys) : keys_(keys.begin(), keys.end()) {}
  std::string Poll() override {
    if (!asked_) return "";
    asked_ = false;
    if (keys_.empty()) return "x";
    std::string key(1, keys_.front());
    keys_.pop_front();
    return key;
  }
  void WaitForKey(double) override { asked_ = true; }

 private:
  std::deque<char> keys_;
  bool asked_ = false;
};

// Converts DIR/NAME (an S-record file named *.HEX) into DIR/OUT.SFL as F5
// does: menu key 1, the input name, the output name. True when the SFL
// file was made without a failure.
bool ConvertAsF5Does(const std::string& dir, const std::string& name) {
  HostClock clock;
  TypedKeys keys("1" + name + "\rOUT\r");
  VirtualDisplay display;
  HostFileSystem files(dir);
  files.MapDrive('C', dir);
  HostSerialPorts ports(clock);
  App app(Platform{clock, keys, display, files, ports}, "-K");
  app.Config.SetKeys();
  app.Config.SetConfigValue(kRowIndividualDataStartPage, "FFFF");
  app.events.BindEndKey(keys::kEsc);
  app.trap.Install(HandleRuntimeError);
  app.MenuReady = true;
  std::filesystem::remove(dir + "/OUT.SFL");
  FileUtilityMenu(app);
  const std::string screen = display.Text();
  if (screen.find("Err CODE") != std::string::npos) {
    std::fprintf(stderr, "the conversion of %s failed:\n%s\n", name.c_str(), screen.c_str());
    return false;
  }
  return std::filesystem::exists(dir + "/OUT.SFL");
}

int Shell(const std::string& command) { return std::system(command.c_str()); }

// `bytes` of random data as an S3 file made by objcopy (CR LF line ends).
void MakeS3(const std::string& path, std::size_t bytes, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<char> data(bytes);
  for (char& c : data) c = static_cast<char>(random());
  const std::string bin = path + ".bin";
  std::ofstream(bin, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
  if (Shell("objcopy -I binary -O srec --srec-forceS3 " + bin + " " + path)) {
    std::fprintf(stderr, "objcopy failed (Debian package binutils)\n");
    std::exit(2);
  }
  std::filesystem::remove(bin);
}

// `copies` copies of `from` one after the other, with LF or CR LF line ends.
void Concatenate(const std::string& from, int copies, bool crlf, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!crlf) text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  std::ofstream out(to, std::ios::binary);
  for (int i = 0; i < copies; ++i) out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

double Seconds(const std::function<void()>& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The child's own peak resident memory (KB): VmHWM, the high-water mark of
// the memory this process image has had since exec. (The rusage of a
// waited-for child is no good here: Linux keeps in it the resident size
// the forked copy had of its parent before the exec.)
long OwnPeakKb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// Peak resident memory (KB) of this program converting DIR/NAME in a
// process of its own.
long ChildPeakKb(const std::string& dir, const std::string& name) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  FILE* child = popen(("'" + self + "' --child '" + dir + "' '" + name + "'").c_str(), "r");
  long kb = -1;
  if (!child || std::fscanf(child, "%ld", &kb) != 1 || pclose(child) != 0) {
    std::fprintf(stderr, "the child conversion of %s failed\n", name.c_str());
    std::exit(2);
  }
  return kb;
}

double MegaBytes(const std::string& path) { return static_cast<double>(std::filesystem::file_size(path)) / 1e6; }

long PageLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  long pages = 0;
  for (std::string line; std::getline(in, line);) pages += !line.empty() && line[0] == '+';
  return pages;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--child") == 0) {
    if (!ConvertAsF5Does(argv[2], argv[3])) return 1;
    std::printf("%ld\n", OwnPeakKb());
    return 0;
  }

  if (Shell("command -v srec_cat >/dev/null")) {
    std::fprintf(stderr, "srec_cat is missing (Debian package srecord)\n");
    return 2;
  }
  const std::string dir = (std::filesystem::temp_directory_path() / "gx5t-bench-XXXXXX").string();
  std::string pattern = dir;
  const std::string work = mkdtemp(pattern.data());

  // Throughput. 5.6 MB of data give 350000 records of 16 bytes: 16 MB of S3.
  const std::string big = work + "/BIG.HEX";
  MakeS3(big, 5'600'000, 1);
  double ours = 1e30, theirs = 1e30;
  for (int round = 0; round < 5; ++round) {  // interleaved, so both see the same machine
    ours = std::min(ours, Seconds([&] {
      if (!ConvertAsF5Does(work, "BIG")) std::exit(2);
    }));
    theirs = std::min(theirs, Seconds([&] {
      if (Shell("srec_cat " + big + " -motorola -o " + work + "/big.bin -binary")) std::exit(2);
    }));
  }
  std::printf("throughput: %.1f MB of S3 (CR LF), %ld page lines\n", MegaBytes(big), PageLines(work + "/OUT.SFL"));
  std::printf("  ours (F5: menu, ConvertHexToSfl, host files, fsync)  %.3f s  (%.0f MB/s)\n", ours, MegaBytes(big) / ours);
  std::printf("  srec_cat -motorola -o -binary                         %.3f s  (%.0f MB/s)\n", theirs,
              MegaBytes(big) / theirs);
  std::printf("  ratio ours / srec_cat = %.3f  (bar <= 0.5: %s)\n", ours / theirs, ours / theirs <= 0.5 ? "met" : "NOT met");
  std::filesystem::remove(work + "/big.bin");

  // Memory. The large inputs are copies of the 16 MB file one after the
  // other: each copy fills pages below the start page, so every page is
  // written, and the addresses stay within the pages a line can number.
  const std::string small = work + "/small.s37";
  MakeS3(small, 350'000, 2);
  struct Input {
    const char* label;
    const std::string* from;
    int copies;
  } inputs[] = {{"1 MB", &small, 1}, {"64 MB", &big, 4}, {"256 MB", &big, 16}};
  std::printf("memory: peak resident memory of the whole program converting, each in a process of its own\n");
  long lowest = 1L << 40, highest = 0;
  for (const Input& input : inputs) {
    for (bool crlf : {false, true}) {
      const std::string name = "IN.HEX";
      Concatenate(*input.from, input.copies, crlf, work + "/" + name);
      const double mb = MegaBytes(work + "/" + name);
      const long kb = ChildPeakKb(work, "IN");
      std::printf("  %-6s %-5s (%6.1f MB): %6ld KB\n", input.label, crlf ? "CR LF" : "LF", mb, kb);
      lowest = std::min(lowest, kb);
      highest = std::max(highest, kb);
      std::filesystem::remove(work + "/" + name);
      std::filesystem::remove(work + "/OUT.SFL");
    }
  }
  std::printf("  spread %ld KB  (bar <= 4096 KB: %s)\n", highest - lowest, highest - lowest <= 4096 ? "met" : "NOT met");

  std::filesystem::remove_all(work);
  return 0;
}
