// SHA-256 of an image as a write takes it, portable code against the CPU's
// SHA extensions, side by side in alternating rounds of one run; prints
// figures and ratios, asserts nothing.
//
//   reading:  ReadDigest following a real SFL file on disk read line by
//             line through the host file layer (what a write does with the
//             bytes it sends), beside the same reading without a digest
//             (the floor: what the reading alone costs)
//   held:     Sha256Hex over the file's held bytes (what a write does with
//             the plan's reading and the gang once per image)
//   per write: the CPU a write of a 256-page image spends on its digests
//             (three of the image: the plan's, the write's reading, the
//             gang's) with each engine, in ms
//
// Usage: sha256_bench [PAGES [ROUNDS]]   (default 16384 pages, 4.3 MB; 7 rounds)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_image.h"
#include "platform/host_files.h"
#include "runtime/sha256.h"

namespace gx5t {
namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Seconds to read the file line by line to its end, following it with a
// digest of `engine` (none when null); the digest goes to `hex`.
double ReadFile(HostFileSystem& files, const Sha256::Engine* engine, std::string& hex) {
  const auto start = Clock::now();
  auto file = files.OpenRead("C:\\APP.SFL");
  ReadDigest digest(engine ? *engine : Sha256::Engine::kPortable);
  if (engine) digest.Follow(*file);
  std::size_t lines = 0;
  while (!file->AtEnd()) lines += !file->ReadLineView().empty();
  hex = digest.Hex();
  const double seconds = Since(start);
  if (lines == 0) std::abort();
  return seconds;
}

double HashHeld(const std::string& bytes, Sha256::Engine engine, std::string& hex) {
  const auto start = Clock::now();
  hex = Sha256Hex(bytes, engine);
  return Since(start);
}

struct Best {
  double seconds = 1e9;
  void Add(double s) { seconds = std::min(seconds, s); }
};

}  // namespace
}  // namespace gx5t

int main(int argc, char** argv) {
  using namespace gx5t;
  const int pages = argc > 1 ? std::atoi(argv[1]) : 16384;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
  if (pages < 1 || pages > bench::kMostAppPages || rounds < 1) {
    std::fprintf(stderr, "usage: sha256_bench [PAGES (1 to %d) [ROUNDS]]\n", bench::kMostAppPages);
    return 2;
  }
  if (!Sha256::Has(Sha256::Engine::kShaExtensions)) {
    std::printf("this CPU has no SHA extensions: the portable code is all there is\n");
    return 0;
  }
  bench::ImageDir dir(pages);
  HostFileSystem files(dir.path);
  files.MapDrive('C', dir.path);
  HostFileSystem holder(dir.path);
  holder.MapDrive('C', dir.path);
  const std::string& held = holder.Hold("C:\\APP.SFL");
  const double mb = static_cast<double>(held.size()) / 1e6;
  std::printf("SHA-256 of a %d-page SFL file (%.1f MB), best of %d alternating rounds\n", pages, mb, rounds);

  const Sha256::Engine portable = Sha256::Engine::kPortable, sha = Sha256::Engine::kShaExtensions;
  Best read_floor, read_portable, read_sha, held_portable, held_sha;
  std::string hex[5];
  bool agree = true;
  for (int round = 0; round < rounds; ++round) {
    read_floor.Add(ReadFile(files, nullptr, hex[0]));
    read_portable.Add(ReadFile(files, &portable, hex[1]));
    read_sha.Add(ReadFile(files, &sha, hex[2]));
    held_portable.Add(HashHeld(held, portable, hex[3]));
    held_sha.Add(HashHeld(held, sha, hex[4]));
    agree = agree && hex[1] == hex[3] && hex[2] == hex[3] && hex[4] == hex[3] && hex[3].size() == 64;
  }
  if (!agree) {
    std::printf("FAILED: the engines' digests differ\n");
    return 1;
  }
  auto rate = [mb](const Best& b) { return mb / b.seconds; };
  std::printf("  reading, ReadDigest    portable %7.0f MB/s   SHA ext %7.0f MB/s   ratio %.2f\n", rate(read_portable),
              rate(read_sha), read_portable.seconds / read_sha.seconds);
  std::printf("    the digest's own part  portable %6.2f ms/MB   SHA ext %6.2f ms/MB   ratio %.2f"
              "   (reading alone: %.0f MB/s)\n",
              1e3 * (read_portable.seconds - read_floor.seconds) / mb, 1e3 * (read_sha.seconds - read_floor.seconds) / mb,
              (read_portable.seconds - read_floor.seconds) / std::max(1e-9, read_sha.seconds - read_floor.seconds),
              rate(read_floor));
  std::printf("  held bytes, Sha256Hex  portable %7.0f MB/s   SHA ext %7.0f MB/s   ratio %.2f\n", rate(held_portable),
              rate(held_sha), held_portable.seconds / held_sha.seconds);
  // A 256-page image is 256 lines of 264 bytes.
  const double image_mb = 256 * 264 / 1e6;
  std::printf("  per write of 256 pages (3 digests of %.3f MB)  portable %.3f ms   SHA ext %.3f ms\n", image_mb,
              3e3 * image_mb * held_portable.seconds / mb, 3e3 * image_mb * held_sha.seconds / mb);
  return 0;
}
