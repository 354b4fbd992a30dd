// Our SHA-256 against the standard's test vectors, whole and fed in pieces.
#include <gtest/gtest.h>

#include <string>

#include "device/Sha256.h"

namespace {

struct Vector {
  const char* name;
  std::string message;
  const char* digest;
};

const Vector Vectors[] = {
    {"Empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"Abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"TwoBlocks448Bits", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"TwoBlocks896Bits",
     "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnop"
     "qrsmnopqrstnopqrstu",
     "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
    {"MillionA", std::string(1'000'000, 'a'),
     "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    // 55 and 56 bytes: the length fits after the 0x80 in the same block, or needs another.
    {"FiftyFiveBytes", std::string(55, 'x'),
     "d5e285683cd4efc02d021a5c62014694958901005d6f71e89e0989fac77e4072"},
    {"FiftySixBytes", std::string(56, 'x'),
     "04c26261370ee7541549d16dee320c723e3fd14671e66a099afe0a377c16888e"},
};

class Sha256Vectors : public ::testing::TestWithParam<Vector> {};

TEST_P(Sha256Vectors, Whole) {
  Sha256 hash;
  hash.Update(GetParam().message);
  EXPECT_EQ(hash.HexDigest(), GetParam().digest);
}

// Every split of the message into pieces of a given size gives the same digest: the
// pieces' ends fall inside, on and across the 64-byte blocks.
TEST_P(Sha256Vectors, InPieces) {
  const std::string& message = GetParam().message;
  for (const std::size_t piece : {1U, 3U, 63U, 64U, 65U, 4096U}) {
    Sha256 hash;
    for (std::size_t at = 0; at < message.size(); at += piece) {
      hash.Update(message.substr(at, piece));
    }
    EXPECT_EQ(hash.HexDigest(), GetParam().digest) << "pieces of " << piece;
  }
}

INSTANTIATE_TEST_SUITE_P(Standard, Sha256Vectors, ::testing::ValuesIn(Vectors),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(Sha256, DigestStartsTheNextMessage) {
  Sha256 hash;
  hash.Update("garbage");
  (void)hash.HexDigest();
  hash.Update("abc");
  EXPECT_EQ(hash.HexDigest(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
