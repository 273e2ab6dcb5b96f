#include "core/config/secret_wrapping.h"

#include <gtest/gtest.h>

#include "core/base/codec.h"
#include "tests/config/fake_protector.h"
#include "tests/platform/temp_dir.h"

namespace tarvine {
namespace {

TEST(SecretWrapping, ProtectKeepsEmptyAndSealedForms) {
  const test::FakeProtector p;
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"empty", "", ""},
      {"plain", "abc", "enc:v1:" + base64_encode("sealed:cba")},
      {"prefix in other case is plain", "DPAPI:v1:x", "enc:v1:" + base64_encode("sealed:x:1v:IPAPD")},
      {"space before prefix is plain", " enc:v1:x", "enc:v1:" + base64_encode("sealed:x:1v:cne ")},
      {"prefix without colon is plain", "dpapi:v1", "enc:v1:" + base64_encode("sealed:1v:ipapd")},
      {"own form kept", "enc:v1:anything at all", "enc:v1:anything at all"},
      {"other form kept", "dpapi:v1:!!", "dpapi:v1:!!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = protect_secret(p, c.in);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, c.out);
  }
  auto refused = protect_secret(test::FakeProtector(true), "abc");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "sealing refused");
  EXPECT_EQ(*protect_secret(test::FakeProtector(true), ""), "");  // no protector call
}

TEST(SecretWrapping, UnprotectNeverFailsAndEmptiesWhatItCannotOpen) {
  const test::FakeProtector p;
  const std::string good = base64_encode("sealed:cba");
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"empty", "", ""},
      {"plain unchanged", "my secret", "my secret"},
      {"prefix without colon is plain", "dpapi:v1", "dpapi:v1"},
      {"own form opened", "enc:v1:" + good, "abc"},
      {"other build's form", "dpapi:v1:" + good, ""},
      {"padding missing", "enc:v1:" + good.substr(0, good.size() - 1), ""},
      {"line break inside", "enc:v1:" + good.substr(0, 4) + "\n" + good.substr(4), ""},
      {"foreign character", "enc:v1:" + good.substr(0, good.size() - 1) + "*", ""},
      {"damaged blob", "enc:v1:" + base64_encode("garbage"), ""},
      {"opens to bytes that are not UTF-8", "enc:v1:" + base64_encode("sealed:\xFF"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(unprotect_secret(p, c.in), c.out);
  }
}

TEST(SecretWrapping, NonAsciiSecretRoundTripsThroughTheKeyFileProtector) {
#ifdef _WIN32
  GTEST_SKIP() << "the key-file protector is the Linux build's (RealDpapiProtector covers Windows)";
#else
  test::TempDir dir;
  auto p = make_key_file_protector(dir.path() / "secret.key");
  const std::string secret = "J\xC3\xBCrgen-\xE0\xA4\xAA\xE0\xA4\xBF\xE0\xA4\xA8-\xF0\x9F\x94\x91";
  auto sealed = protect_secret(*p, secret);
  ASSERT_TRUE(sealed.ok()) << sealed.error();
  EXPECT_EQ(sealed->rfind("enc:v1:", 0), 0u);
  EXPECT_TRUE(base64_decode(sealed->substr(7)).ok());
  EXPECT_EQ(unprotect_secret(*p, *sealed), secret);
  // Another user's key: opens to nothing.
  test::TempDir other;
  EXPECT_EQ(unprotect_secret(*make_key_file_protector(other.path() / "secret.key"), *sealed), "");
#endif
}

// What config.json holds on Windows: "dpapi:v1:" and the standard Base64 of
// the real DPAPI blob, opened again for the same user.
TEST(SecretWrapping, RealDpapiProtector) {
#ifndef _WIN32
  GTEST_SKIP() << "DPAPI exists only on Windows (the key-file protector covers Linux)";
#else
  const auto p = make_system_secret_protector(KnownFolders{});
  const std::string secret = "J\xC3\xBCrgen-\xE0\xA4\xAA\xE0\xA4\xBF\xE0\xA4\xA8-\xF0\x9F\x94\x91";
  for (const std::string& plain : {secret, std::string("x"), std::string(" dpapi:v1:"), std::string("DPAPI:v1:y")}) {
    SCOPED_TRACE(plain);
    auto sealed = protect_secret(*p, plain);
    ASSERT_TRUE(sealed.ok()) << sealed.error();
    ASSERT_EQ(sealed->rfind("dpapi:v1:", 0), 0u);
    const std::string base64 = sealed->substr(9);
    EXPECT_EQ(base64.size() % 4, 0u);
    EXPECT_EQ(base64.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    EXPECT_EQ(unprotect_secret(*p, *sealed), plain);
    // A sealed value is stored as it is, never sealed twice.
    EXPECT_EQ(*protect_secret(*p, *sealed), *sealed);
  }
  EXPECT_EQ(*protect_secret(*p, ""), "");
  EXPECT_EQ(unprotect_secret(*p, ""), "");

  const std::string sealed = *protect_secret(*p, secret);
  const std::string base64 = sealed.substr(9);
  struct Case {
    const char* name;
    std::string stored;
  };
  const Case unopenable[] = {
      {"the Linux build's form", "enc:v1:" + base64},
      {"padding missing", "dpapi:v1:" + base64.substr(0, base64.size() - 1)},
      {"line break inside", "dpapi:v1:" + base64.substr(0, 8) + "\r\n" + base64.substr(8)},
      {"not a DPAPI blob", "dpapi:v1:" + base64_encode("not a blob at all")},
      {"truncated blob", "dpapi:v1:" + base64_encode(base64_decode(base64)->substr(0, 60))},
      {"opens to bytes that are not UTF-8", *protect_secret(*p, "ok\xFF")},
  };
  for (const auto& c : unopenable) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(unprotect_secret(*p, c.stored), "");
  }
#endif
}

TEST(SecretWrapping, ProxyUserInfo) {
  struct Case {
    const char* url;
    bool has;
  };
  const Case cases[] = {
      {"", false},
      {"http://proxy:3128", false},
      {"proxy.local:8080", false},
      {"http://user:pass@proxy:3128", true},
      {"user@proxy:3128", true},
      {"http://proxy:3128/path@x", false},
      {"http://proxy:3128?a=b@c", false},
      {"socks5://u%40x:p@h:1080", true},
  };
  for (const auto& c : cases) EXPECT_EQ(proxy_url_has_user_info(c.url), c.has) << c.url;
}

}  // namespace
}  // namespace tarvine
