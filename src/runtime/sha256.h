#pragma once
// SHA-256, as 64 lower-case hexadecimal digits: what the production record
// names each image and the configuration by. Sha256 takes the bytes piece
// by piece, as a reader reads them; ReadDigest follows a text file's reader.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace gx5t {

class TextFile;

class Sha256 {
 public:
  // What compresses the blocks: the CPU's SHA instructions (x86-64 SHA
  // extensions) where it has them, portable code everywhere. Both give the
  // same digest; the choice is there for the tests and benchmarks that run
  // both. An engine this CPU lacks falls back to the portable code.
  enum class Engine { kPortable, kShaExtensions };
  static bool Has(Engine engine);
  static Engine Fastest();

  explicit Sha256(Engine engine = Fastest());
  void Update(std::string_view data);
  // The digest of everything so far; more may follow.
  std::string HexDigest() const;

 private:
  using Compress = void (*)(std::uint32_t* h, const unsigned char* blocks, std::size_t count);
  Compress compress_;
  std::array<std::uint32_t, 8> h_ = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                     0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  unsigned char block_[64] = {};
  std::size_t in_block_ = 0;
  std::uint64_t length_ = 0;
};

std::string Sha256Hex(std::string_view data, Sha256::Engine engine = Sha256::Fastest());

// The SHA-256 of the bytes a text file hands its reader, as they are read:
// "" until the file has been read to its last byte (a held file has been
// from the start). Outlives the file it follows.
class ReadDigest {
 public:
  explicit ReadDigest(Sha256::Engine engine = Sha256::Fastest()) : engine_(engine), sha_(engine) {}
  // From the file's first byte: before anything is read of it.
  void Follow(TextFile& file);
  std::string Hex() const { return whole_ ? sha_.HexDigest() : ""; }

 private:
  Sha256::Engine engine_;
  Sha256 sha_;
  bool whole_ = false;
};

}  // namespace gx5t
