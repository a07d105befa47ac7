#include "runtime/sha256.h"

#include <gtest/gtest.h>

#include <random>

#include "support/test_files.h"

namespace gx5t {
namespace {

// Every test of the digest runs on each engine; one the CPU lacks is
// skipped, and says so.
class Sha256Engines : public ::testing::TestWithParam<Sha256::Engine> {
 protected:
  void SetUp() override {
    if (!Sha256::Has(GetParam())) GTEST_SKIP() << "this CPU has no SHA extensions: only the portable code is tested";
  }
};

INSTANTIATE_TEST_SUITE_P(, Sha256Engines, ::testing::Values(Sha256::Engine::kPortable, Sha256::Engine::kShaExtensions),
                         [](const auto& info) {
                           return info.param == Sha256::Engine::kPortable ? "Portable" : "ShaExtensions";
                         });

TEST_P(Sha256Engines, KnownDigestsAcrossTheBlockBoundaries) {
  struct Case {
    std::string input;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // 56 bytes: the length no longer fits in the first block.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      // 112 bytes: two blocks of message, the second one partly.
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Sha256Hex(c.input, GetParam()), c.digest) << c.input.size() << " bytes";
    // Taken piece by piece, as a reader hands them over, in pieces that
    // fall across the blocks every way.
    for (std::size_t piece : {1, 7, 63, 64, 65, 1000}) {
      Sha256 sha(GetParam());
      for (std::size_t at = 0; at < c.input.size(); at += piece) sha.Update(std::string_view(c.input).substr(at, piece));
      EXPECT_EQ(sha.HexDigest(), c.digest) << c.input.size() << " bytes in pieces of " << piece;
    }
  }
}

// Random bytes of the lengths around the block and padding boundaries and
// a few MB, fed whole and in pieces of random odd sizes, with digests taken
// on the way (more follows them): the same as the portable code's, which
// the known digests check.
TEST_P(Sha256Engines, AgreesWithThePortableCodeOnRandomBytes) {
  std::mt19937 random(20);
  std::string bytes(3 * 1024 * 1024 + 17, '\0');
  for (char& b : bytes) b = static_cast<char>(random());
  for (std::size_t length : {0, 1, 55, 56, 63, 64, 65, 119, 120, 128, 192, 4096, 65536 + 3, 3 * 1024 * 1024 + 17}) {
    const std::string_view data = std::string_view(bytes).substr(0, length);
    const std::string expected = Sha256Hex(data, Sha256::Engine::kPortable);
    EXPECT_EQ(Sha256Hex(data, GetParam()), expected) << length << " bytes whole";
    Sha256 sha(GetParam()), portable(Sha256::Engine::kPortable);
    for (std::size_t at = 0; at < length;) {
      const std::size_t piece = std::min<std::size_t>(length - at, 2 * (random() % 200) + 1);
      sha.Update(data.substr(at, piece));
      portable.Update(data.substr(at, piece));
      at += piece;
      if (random() % 8 == 0) {
        ASSERT_EQ(sha.HexDigest(), portable.HexDigest()) << "the first " << at << " bytes";
      }
    }
    EXPECT_EQ(sha.HexDigest(), expected) << length << " bytes in odd pieces";
  }
}

// A reader's digest is the file's own, line ends, a last line without
// one and the end-of-file mark included, whether the file is read from the
// disk in pieces or was held whole; a file not read to its end has none.
TEST_P(Sha256Engines, ReadDigestIsTheDigestOfTheFileReadToItsEnd) {
  testing::TempDir dir;
  auto files = testing::MakeTestFiles(dir.path());
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i) + (i % 3 ? "\r\n" : "\n");  // several pieces
  text += "last\x1a";
  dir.Write("IMAGE.SFL", text);
  const std::string whole = Sha256Hex(text, Sha256::Engine::kPortable);
  {
    ReadDigest digest(GetParam());
    auto file = files->OpenRead("C:\\IMAGE.SFL");
    digest.Follow(*file);
    file->ReadLine();
    EXPECT_EQ(digest.Hex(), "") << "read only in part";
    while (!file->AtEnd()) file->ReadLine();
    EXPECT_EQ(digest.Hex(), whole);
  }
  auto& host = static_cast<HostFileSystem&>(*files);
  host.Hold("C:\\IMAGE.SFL");
  dir.Write("IMAGE.SFL", "another image\r\n");  // a held file is read already
  ReadDigest digest(GetParam());
  auto file = files->OpenRead("C:\\IMAGE.SFL");
  digest.Follow(*file);
  EXPECT_EQ(digest.Hex(), whole);
}

}  // namespace
}  // namespace gx5t
