// Tests of the SHA-256 wrapper against published digests.
#include "base/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace aw::base {
namespace {

// Two digits per byte, the high half first, so 0x0A gives "0a" and a digest gives 64 characters,
// in lower case like the expected strings below.
std::string hex(const Sha256Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : digest) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0xF]);
  }
  return out;
}

TEST(Sha256, KnownDigestsAndStreaming) {
  EXPECT_EQ(hex(sha256("")), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(hex(sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  Sha256 streamed;
  // Where the input is split must not change the digest, and an empty update must add nothing.
  streamed.update("a");
  streamed.update("");
  streamed.update("bc");
  EXPECT_EQ(streamed.finish(), sha256("abc"));
}

}  // namespace
}  // namespace aw::base
