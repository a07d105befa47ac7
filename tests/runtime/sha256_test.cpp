#include "runtime/sha256.h"

#include <gtest/gtest.h>

#include "support/test_files.h"

namespace gx5t {
namespace {

TEST(Sha256, KnownDigestsAcrossTheBlockBoundaries) {
  struct Case {
    std::string input;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // 56 bytes: the length no longer fits in the first block.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Sha256Hex(c.input), c.digest) << c.input.size() << " bytes";
    // Taken piece by piece, as a reader hands them over, in pieces that
    // fall across the blocks every way.
    for (std::size_t piece : {1, 7, 63, 64, 65, 1000}) {
      Sha256 sha;
      for (std::size_t at = 0; at < c.input.size(); at += piece) sha.Update(std::string_view(c.input).substr(at, piece));
      EXPECT_EQ(sha.HexDigest(), c.digest) << c.input.size() << " bytes in pieces of " << piece;
    }
  }
}

// A reader's digest is the file's own, line ends, a last line without
// one and the end-of-file mark included, whether the file is read from the
// disk in pieces or was held whole; a file not read to its end has none.
TEST(ReadDigest, IsTheDigestOfTheFileReadToItsEnd) {
  testing::TempDir dir;
  auto files = testing::MakeTestFiles(dir.path());
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i) + (i % 3 ? "\r\n" : "\n");  // several pieces
  text += "last\x1a";
  dir.Write("IMAGE.SFL", text);
  const std::string whole = Sha256Hex(text);
  {
    ReadDigest digest;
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
  ReadDigest digest;
  auto file = files->OpenRead("C:\\IMAGE.SFL");
  digest.Follow(*file);
  EXPECT_EQ(digest.Hex(), whole);
}

}  // namespace
}  // namespace gx5t
