// `gx5t convert` as a whole process, measured side by side with srec_cat
// in one run; prints figures beside their goals, asserts nothing.
//
//   throughput: a 16 MB S3 file (objcopy) and a 16 MB Intel HEX file
//               (srec_cat, type 04 addresses), both of the same random
//               data, each converted by `gx5t convert` into SFL (the host
//               file layer, the output written under a temporary name and
//               renamed after fsync) and by `srec_cat IN -o OUT -binary`,
//               which checks every record too; exec to exit, best of five
//               interleaved runs each (goal: ours <= 0.20 x srec_cat)
//   memory:     peak resident memory of a fresh process (this program in
//               its child mode, which runs gx5t convert's own code and then
//               reports its VmHWM) converting 1 MB, 64 MB and 256 MB of S3,
//               with LF and with CR LF line ends; the large inputs are
//               copies of the 16 MB file one after the other, so every copy
//               after the first returns to pages already written
//               (goal: all within 4 MB of each other)
//
// Usage: convert_bench [--child IN OUT]   (gx5t is taken from beside it)
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "cli/subcommands.h"

extern char** environ;

namespace {

std::string Beside(const char* name) {
  return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / name).string();
}

// Runs argv with stdout and stderr to /dev/null; its wall time in seconds,
// or a negative number when it failed.
double TimedRun(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

int Shell(const std::string& command) { return std::system(command.c_str()); }

void Need(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "%s\n", what);
  std::exit(2);
}

// The child's own peak resident memory (KB): VmHWM, the high-water mark of
// the memory this process image has had since exec. (The rusage of a
// waited-for child is no good here: Linux keeps in it the resident size
// the spawning process had when the child was made.)
long OwnPeakKb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// Peak resident memory (KB) of gx5t convert's code converting IN in a
// process of its own.
long ChildPeakKb(const std::string& in, const std::string& out) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  FILE* child = popen(("'" + self + "' --child '" + in + "' '" + out + "'").c_str(), "r");
  long kb = -1;
  Need(child && std::fscanf(child, "%ld", &kb) == 1 && pclose(child) == 0, "the child conversion failed");
  return kb;
}

// `copies` copies of `from` one after the other, with LF or CR LF line
// ends, copied a piece at a time.
void Concatenate(const std::string& from, int copies, bool crlf, const std::string& to) {
  std::ofstream out(to, std::ios::binary);
  std::vector<char> piece(1 << 20);
  for (int i = 0; i < copies; ++i) {
    std::ifstream in(from, std::ios::binary);
    while (in.read(piece.data(), static_cast<std::streamsize>(piece.size())) || in.gcount() > 0) {
      auto end = piece.begin() + in.gcount();
      if (!crlf) end = std::remove(piece.begin(), end, '\r');
      out.write(piece.data(), end - piece.begin());
    }
  }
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
    if (gx5t::RunConvert({argv[2], argv[3]}) != 0) return 1;
    std::printf("%ld\n", OwnPeakKb());
    return 0;
  }
  Need(Shell("command -v srec_cat >/dev/null") == 0, "srec_cat is missing (Debian package srecord)");
  Need(Shell("command -v objcopy >/dev/null") == 0, "objcopy is missing (Debian package binutils)");
  const std::string gx5t = Beside("gx5t");
  std::string pattern = (std::filesystem::temp_directory_path() / "gx5t-bench-XXXXXX").string();
  const std::string work = mkdtemp(pattern.data());

  // 5.6 MB of random data: 350000 records of 16 bytes, some 16 MB of text.
  {
    std::mt19937 random(1);
    std::vector<char> data(5'600'000);
    for (char& c : data) c = static_cast<char>(random());
    std::ofstream(work + "/data.bin", std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
  }
  Need(Shell("objcopy -I binary -O srec --srec-forceS3 " + work + "/data.bin " + work + "/big.s37") == 0, "objcopy failed");
  Need(Shell("srec_cat " + work + "/data.bin -binary -o " + work + "/big.hex -intel -obs=16") == 0, "srec_cat failed");

  struct Format {
    const char* label;
    std::string input;
    const char* srec_cat_format;
  } formats[] = {{"S3", work + "/big.s37", "-motorola"}, {"Intel HEX", work + "/big.hex", "-intel"}};
  std::printf("throughput: gx5t convert against srec_cat -o OUT -binary, whole processes, best of 5\n");
  for (const Format& f : formats) {
    double ours = 1e30, theirs = 1e30;
    for (int round = 0; round < 5; ++round) {  // interleaved, so both see the same machine
      const double a = TimedRun({gx5t, "convert", f.input, work + "/out.sfl"});
      const double b = TimedRun({"srec_cat", f.input, f.srec_cat_format, "-o", work + "/out.bin", "-binary"});
      Need(a >= 0 && b >= 0, "a conversion failed");
      ours = std::min(ours, a);
      theirs = std::min(theirs, b);
    }
    const double ratio = ours / theirs;
    std::printf("  %-9s %5.1f MB, %ld page lines: gx5t %.3f s, srec_cat %.3f s, ratio %.3f  (goal <= 0.20: %s)\n",
                f.label, MegaBytes(f.input), PageLines(work + "/out.sfl"), ours, theirs, ratio,
                ratio <= 0.20 ? "met" : "NOT met");
  }
  std::filesystem::remove(work + "/out.bin");

  const std::string small = work + "/small.s37";
  Need(Shell("head -c 350000 " + work + "/data.bin > " + work + "/small.bin && objcopy -I binary -O srec --srec-forceS3 " +
             work + "/small.bin " + small) == 0,
       "objcopy failed");
  struct Input {
    const char* label;
    std::string from;
    int copies;
  } inputs[] = {{"1 MB", small, 1}, {"64 MB", work + "/big.s37", 4}, {"256 MB", work + "/big.s37", 16}};
  std::printf("memory: peak resident memory of gx5t convert's code, each in a fresh process\n");
  long lowest = 1L << 40, highest = 0;
  for (const Input& input : inputs) {
    for (bool crlf : {false, true}) {
      const std::string in = work + "/in.s37";
      Concatenate(input.from, input.copies, crlf, in);
      const long kb = ChildPeakKb(in, work + "/out.sfl");
      std::printf("  %-6s %-5s (%6.1f MB): %6ld KB\n", input.label, crlf ? "CR LF" : "LF", MegaBytes(in), kb);
      lowest = std::min(lowest, kb);
      highest = std::max(highest, kb);
      std::filesystem::remove(in);
    }
  }
  std::printf("  spread %ld KB  (goal <= 4096 KB: %s)\n", highest - lowest, highest - lowest <= 4096 ? "met" : "NOT met");

  std::filesystem::remove_all(work);
  return 0;
}
