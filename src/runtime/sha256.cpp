/*
 * Hashes bytes with SHA-256 as they arrive, through one of two interchangeable block compressors
 * that the constructor picks. Update hands over whole 64-byte blocks, straight from the caller's
 * memory where it can, and keeps the rest in block_, so fewer than 64 bytes are pending between
 * calls. HexDigest pads copies of the pending bytes and of the state, which is why more data may
 * follow it. ReadDigest drives the same hasher from a text file's read tap.
 */
#include "runtime/sha256.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

#include "platform/files.h"

namespace gx5t {

namespace {

constexpr std::array<std::uint32_t, 64> kRound = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must be 1 to 31: at 0 the left shift would be by 32, which is undefined for a 32-bit word.
std::uint32_t Rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// One round. The caller passes the eight words in turned order instead of
// moving them; Ch and Maj are in their forms of fewest operations, and each
// Sigma is nested rotations, which copy the word once instead of thrice.
inline void Round(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t& d, std::uint32_t e,
                  std::uint32_t f, std::uint32_t g, std::uint32_t& h, std::uint32_t round_word) {
  // The rotations add up from the inside out: e ends up turned by 6, by 5 + 6 = 11 and by 14 + 5 +
  // 6 = 25.
  h += Rotr(Rotr(Rotr(e, 14) ^ e, 5) ^ e, 6) + (g ^ (e & (f ^ g))) + round_word;
  // d needs h before the terms of a are added, so this stays between the two additions.
  d += h;
  // Where a and b agree, b stands; where they differ, b flips only if c differs from it too, which
  // gives the majority.
  h += Rotr(Rotr(Rotr(a, 9) ^ a, 11) ^ a, 2) + (b ^ ((a ^ b) & (b ^ c)));
}

void PortableBlocks(std::uint32_t* h, const unsigned char* p, std::size_t count) {
  for (; count > 0; --count, p += 64) {
    std::uint32_t w[64];
    for (int i = 0; i < 16; ++i)
      w[i] = std::uint32_t{p[4 * i]} << 24 | std::uint32_t{p[4 * i + 1]} << 16 | std::uint32_t{p[4 * i + 2]} << 8 |
             std::uint32_t{p[4 * i + 3]};
    for (int i = 16; i < 64; ++i) {
      const std::uint32_t s0 = Rotr(w[i - 15], 7) ^ Rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
      const std::uint32_t s1 = Rotr(w[i - 2], 17) ^ Rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
      w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], k = h[7];
    // Each round leaves its new first word in the variable passed last, so the next call starts
    // its list there. After eight rounds the names are back in place, hence the step of 8.
    for (int i = 0; i < 64; i += 8) {
      Round(a, b, c, d, e, f, g, k, kRound[i] + w[i]);
      Round(k, a, b, c, d, e, f, g, kRound[i + 1] + w[i + 1]);
      Round(g, k, a, b, c, d, e, f, kRound[i + 2] + w[i + 2]);
      Round(f, g, k, a, b, c, d, e, kRound[i + 3] + w[i + 3]);
      Round(e, f, g, k, a, b, c, d, kRound[i + 4] + w[i + 4]);
      Round(d, e, f, g, k, a, b, c, kRound[i + 5] + w[i + 5]);
      Round(c, d, e, f, g, k, a, b, kRound[i + 6] + w[i + 6]);
      Round(b, c, d, e, f, g, k, a, kRound[i + 7] + w[i + 7]);
    }
    h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e, h[5] += f, h[6] += g, h[7] += k;
  }
}

#if defined(__x86_64__)

// The SHA extensions keep the state as two vectors, ABEF and CDGH, and do
// two rounds an instruction; the message schedule is four vectors of four
// words, each made from the four before it (msg1, alignr, msg2).
__attribute__((target("sha,sse4.1"))) void ShaExtensionBlocks(std::uint32_t* h, const unsigned char* p,
                                                              std::size_t count) {
  const __m128i big_endian = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
  const __m128i dcba = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h)), 0xb1);  // CDAB
  const __m128i hgfe = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(h + 4)), 0x1b);  // EFGH
  __m128i abef = _mm_alignr_epi8(dcba, hgfe, 8);
  __m128i cdgh = _mm_blend_epi16(hgfe, dcba, 0xf0);
  for (; count > 0; --count, p += 64) {
    const __m128i abef_before = abef, cdgh_before = cdgh;
    __m128i w[4];
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) {  // rounds 4i to 4i + 3
      if (i < 4) w[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i)), big_endian);
      __m128i words = _mm_add_epi32(w[i % 4], _mm_loadu_si128(reinterpret_cast<const __m128i*>(&kRound[4 * i])));
      // The instruction uses the low two of the four words and returns the new ABEF, while the old
      // ABEF serves as the new CDGH. The two variables therefore trade roles here and trade back
      // at the second call, once the shuffle has brought the upper two words down.
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, words);
      if (i >= 3 && i < 15) {
        __m128i& next = w[(i + 1) % 4];
        // At i = 3 this makes words 16 to 19 in w[0]: msg1 was applied there at i = 1, alignr
        // supplies words 9 to 12, and msg2 adds the terms that reach two words back.
        next = _mm_sha256msg2_epu32(_mm_add_epi32(next, _mm_alignr_epi8(w[i % 4], w[(i + 3) % 4], 4)), w[i % 4]);
      }
      words = _mm_shuffle_epi32(words, 0x0e);
      abef = _mm_sha256rnds2_epu32(abef, cdgh, words);
      // Must follow the alignr above, which needs this vector unaltered. The last run, at i = 12,
      // prepares the vector finished at i = 14.
      if (i >= 1 && i < 13) w[(i + 3) % 4] = _mm_sha256msg1_epu32(w[(i + 3) % 4], w[i % 4]);
    }
    abef = _mm_add_epi32(abef, abef_before);
    cdgh = _mm_add_epi32(cdgh, cdgh_before);
  }
  const __m128i feba = _mm_shuffle_epi32(abef, 0x1b);
  const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xb1);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(h), _mm_blend_epi16(feba, dchg, 0xf0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(h + 4), _mm_alignr_epi8(dchg, feba, 8));
}

// SSSE3 and SSE4.1 for the shuffles and blends, SHA for the rounds.
bool CpuHasShaExtensions() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_SSSE3) || !(c & bit_SSE4_1)) return false;
  return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_SHA);
}

#endif

}  // namespace

bool Sha256::Has(Engine engine) {
#if defined(__x86_64__)
  static const bool has_sha_extensions = CpuHasShaExtensions();
  if (engine == Engine::kShaExtensions) return has_sha_extensions;
#else
  if (engine == Engine::kShaExtensions) return false;
#endif
  return true;
}

Sha256::Engine Sha256::Fastest() { return Has(Engine::kShaExtensions) ? Engine::kShaExtensions : Engine::kPortable; }

Sha256::Sha256(Engine engine) : compress_(PortableBlocks) {
#if defined(__x86_64__)
  if (engine == Engine::kShaExtensions && Has(engine)) compress_ = ShaExtensionBlocks;
#else
  (void)engine;
#endif
}

void Sha256::Update(std::string_view data) {
  length_ += data.size();
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  std::size_t left = data.size();
  if (in_block_ > 0) {
    // Tops up the pending block first. After 100 bytes 36 are pending; a further 30 give 28 to
    // complete that block, and the last 2 become the new remainder.
    const std::size_t take = std::min(left, sizeof block_ - in_block_);
    std::memcpy(block_ + in_block_, bytes, take);
    in_block_ += take, bytes += take, left -= take;
    if (in_block_ < sizeof block_) return;
    compress_(h_.data(), block_, 1);
    in_block_ = 0;
  }
  const std::size_t whole_blocks = left / sizeof block_;
  if (whole_blocks > 0) compress_(h_.data(), bytes, whole_blocks);
  bytes += whole_blocks * sizeof block_, left -= whole_blocks * sizeof block_;
  std::memcpy(block_, bytes, left);
  in_block_ = left;
}

std::string Sha256::HexDigest() const {
  std::array<std::uint32_t, 8> h = h_;
  unsigned char tail[128] = {};
  std::memcpy(tail, block_, in_block_);
  tail[in_block_] = 0x80;
  // The 80h byte and the 8-byte bit count need 9 bytes: 55 pending bytes still fit one block, 56
  // need a second.
  const std::size_t tail_size = in_block_ + 9 <= 64 ? 64 : 128;
  const std::uint64_t bits = length_ * 8;
  for (int i = 0; i < 8; ++i) tail[tail_size - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
  compress_(h.data(), tail, tail_size / 64);
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::uint32_t v : h)
    for (int shift = 28; shift >= 0; shift -= 4) out += kHex[(v >> shift) & 15];
  return out;
}

std::string Sha256Hex(std::string_view data, Sha256::Engine engine) {
  Sha256 sha(engine);
  sha.Update(data);
  return sha.HexDigest();
}

void ReadDigest::Follow(TextFile& file) {
  sha_ = Sha256(engine_);
  whole_ = false;
  // The tap holds this object's address, so the object must not move while the file is read. The
  // latest call alone decides whether Hex() gives a digest.
  file.TapReads([this](std::string_view bytes, bool whole) {
    sha_.Update(bytes);
    whole_ = whole;
  });
}

}  // namespace gx5t
