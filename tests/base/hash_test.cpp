/*
 * Checks the SHA-256, HMAC and random-byte helpers against published digests and against one
 * another. One-shot calls, the incremental Sha256 object and the raw and hex forms must agree on
 * the same input, so a mistake in one path shows up as a mismatch with the others.
 */
#include "core/base/hash.h"

#include <gtest/gtest.h>

#include <string>

#include "core/base/codec.h"

namespace tarvine {
namespace {

// The 56-byte row matters because padding adds one marker byte and an 8-byte length: 56 + 9 = 65,
// which spills into a second 64-byte block.
TEST(Hash, Sha256KnownVectors) {
  struct Case {
    std::string data;
    const char* hex;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sha256_hex(c.data), c.hex);
    EXPECT_EQ(hex_encode(sha256(c.data)), c.hex);
    EXPECT_EQ(sha256(c.data).size(), 32u);
  }
}

TEST(Hash, IncrementalSha256MatchesOneShot) {
  const std::string data(1000000, 'a');
  Sha256 h;
  // 4093 is no multiple of the 64-byte block, so pieces end in mid-block and update must carry the
  // rest over. 244 full pieces leave 1308 bytes, and substr shortens the last one to fit.
  for (std::size_t i = 0; i < data.size(); i += 4093) h.update(std::string_view(data).substr(i, 4093));
  EXPECT_EQ(h.finish_hex(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  // Starts over after finishing.
  h.update("abc");
  EXPECT_EQ(h.finish_hex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  Sha256 moved = std::move(h);
  // h was finished just before the move, so the moved object holds the state of an empty message.
  EXPECT_EQ(moved.finish_hex(), sha256_hex(""));
}

struct MacCase {
  std::string key;
  std::string message;
  const char* sha1_hex;    // RFC 2202
  const char* sha256_hex;  // RFC 4231
};

TEST(Hash, HmacKnownVectors) {
  const MacCase cases[] = {
      {std::string(20, '\x0b'), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79",
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {std::string(20, '\xaa'), std::string(50, '\xdd'),
       "125d7342b9ac11cd91a39af48aa17b4f63f175d3",
       "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(hex_encode(hmac_sha1(c.key, c.message)), c.sha1_hex) << c.message;
    EXPECT_EQ(hex_encode(hmac_sha256(c.key, c.message)), c.sha256_hex) << c.message;
  }
  // Keys longer than the block are hashed first.
  const std::string long_msg = "Test Using Larger Than Block-Size Key - Hash Key First";
  EXPECT_EQ(hex_encode(hmac_sha1(std::string(80, '\xaa'), long_msg)),
            "aa4ae5e15272d00e95705637ce8a3b55ed402112");
  EXPECT_EQ(hex_encode(hmac_sha256(std::string(131, '\xaa'), long_msg)),
            "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
  EXPECT_EQ(hex_encode(hmac_sha1("", "")), "fbdb1d1b18aa6c08324b7d64b71fb76370690e1d");
}

TEST(Hash, RandomBytes) {
  const auto a = random_bytes(16), b = random_bytes(16);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a->size(), 16u);
  EXPECT_NE(*a, *b);
  // Asking for no bytes succeeds with an empty string; the fallback "x" would appear only on
  // failure.
  EXPECT_EQ(random_bytes(0).value_or("x"), "");
}

}  // namespace
}  // namespace tarvine
