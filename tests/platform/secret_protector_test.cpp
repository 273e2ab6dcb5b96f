/*
 * Checks the two ways of sealing secrets: a key file on Linux and DPAPI on Windows. Both are used
 * through the same protect and unprotect pair, and each names the other's prefix as foreign, so
 * stored text can be told apart. The tests cover round trips across separate protector objects,
 * damaged or foreign data, and the rules for the key file: made on first protect, private to its
 * owner and never overwritten. Tests for the other platform are skipped with a reason.
 */
#include "core/platform/secret_protector.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <gtest/gtest.h>

#include <fstream>
#include <thread>
#include <vector>

#include "tests/platform/temp_dir.h"
#include "tests/platform/windows_test_support.h"

namespace tarvine {
namespace {

namespace fs = std::filesystem;

// Used only in the Windows build, where the key-file tests are skipped; the attribute keeps the
// Linux build free of a warning.
[[maybe_unused]] constexpr const char* kKeyFileIsLinux =
    "the key-file protector is the Linux build's; Windows seals with DPAPI (DpapiProtector tests)";
[[maybe_unused]] constexpr const char* kDpapiIsWindows = "DPAPI exists only on Windows";

[[maybe_unused]] std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(KeyFileProtector, SealsAndOpensWithAKeyMadeOnFirstUse) {
#ifdef _WIN32
  GTEST_SKIP() << kKeyFileIsLinux;
#else
  test::TempDir dir;
  // Neither "local" nor "TarvineFeeder" exists yet, so the first protect has to create the folders
  // along with the key.
  const fs::path key = dir.path() / "local" / "TarvineFeeder" / "secret.key";
  auto p = make_key_file_protector(key);
  EXPECT_EQ(p->own_prefix(), "enc:v1:");
  EXPECT_EQ(p->foreign_prefix(), "dpapi:v1:");

  // Opening never creates a key.
  EXPECT_FALSE(p->unprotect(std::string(40, 'x')).ok());
  EXPECT_FALSE(fs::exists(key));

  // Umlaut, Devanagari and a four-byte emoji in UTF-8: the protector must treat them as bytes.
  const std::string secret = "p\xC3\xA4ss \xE0\xA4\xA8\xF0\x9F\x94\x91";
  auto sealed = p->protect(secret);
  ASSERT_TRUE(sealed.ok()) << sealed.error();
  EXPECT_EQ(sealed->find(secret), std::string::npos);
  ASSERT_TRUE(fs::exists(key));
  struct stat st {};
  ASSERT_EQ(::stat(key.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);

  // A second protector (the next run) reads the same key; nonces differ.
  auto again = make_key_file_protector(key);
  EXPECT_EQ(*again->unprotect(*sealed), secret);
  // The same secret seals to different bytes each time, so two sealed values cannot be compared to
  // see whether a secret has changed.
  EXPECT_NE(*again->protect(secret), *sealed);
  EXPECT_EQ(again->protect("")->size(), 28u);  // nonce and tag only
  EXPECT_EQ(*again->unprotect(*again->protect("")), "");

  // Only the one temporary name was ever used and it is gone.
  std::vector<fs::path> files;
  // Lists the folder to compare it with the key file alone; anything left from creating the key
  // would be an extra entry.
  for (const auto& e : fs::directory_iterator(key.parent_path())) files.push_back(e.path());
  EXPECT_EQ(files, std::vector<fs::path>{key});
#endif
}

TEST(KeyFileProtector, RefusesDamagedDataAndUnsafeKeys) {
#ifdef _WIN32
  GTEST_SKIP() << kKeyFileIsLinux;
#else
  test::TempDir dir;
  const fs::path key = dir.path() / "secret.key";
  auto p = make_key_file_protector(key);
  // This first protect also creates the key file that the rest of the test works on.
  const std::string sealed = *p->protect("secret");

  std::string flipped = sealed;
  // A single changed bit in the middle is enough: damaged data has to be refused and not opened to
  // altered text.
  flipped[flipped.size() / 2] ^= 1;
  EXPECT_FALSE(p->unprotect(flipped).ok());
  // One byte below the 28 that an empty secret seals to, so it cannot hold both nonce and tag.
  EXPECT_FALSE(p->unprotect(sealed.substr(0, 27)).ok());

  // Another user's key (here: a fresh key file) does not open it.
  test::TempDir other;
  auto stranger = make_key_file_protector(other.path() / "secret.key");
  // Sealing first gives the stranger a key of its own. Without it the next line would fail for
  // lack of any key and prove nothing about a wrong one.
  ASSERT_TRUE(stranger->protect("x").ok());
  EXPECT_FALSE(stranger->unprotect(sealed).ok());

  // A key file others can read is not used.
  ASSERT_EQ(::chmod(key.c_str(), 0644), 0);
  // A new protector has to read the key file itself and so meets the changed mode.
  auto loose = make_key_file_protector(key);
  EXPECT_FALSE(loose->unprotect(sealed).ok());
  EXPECT_FALSE(loose->protect("x").ok());
  EXPECT_EQ(read_bytes(key).size(), 32u);  // and never replaced

  // A damaged (short) key file is refused, not overwritten.
  const fs::path short_key = dir.path() / "short.key";
  { std::ofstream(short_key, std::ios::binary) << "tooshort"; }
  ::chmod(short_key.c_str(), 0600);
  // The mode was set to 0600 so that the length is the only thing wrong with this key. Replacing
  // it with a new key would make all text sealed earlier unreadable.
  EXPECT_FALSE(make_key_file_protector(short_key)->protect("x").ok());
  EXPECT_EQ(read_bytes(short_key), "tooshort");
#endif
}

TEST(KeyFileProtector, ConcurrentFirstUseAgreesOnOneKey) {
#ifdef _WIN32
  GTEST_SKIP() << kKeyFileIsLinux;
#else
  test::TempDir dir;
  const fs::path key = dir.path() / "secret.key";
  // Sized before the threads start and not resized after, so each thread can write its own element
  // without a lock.
  std::vector<std::string> sealed(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < sealed.size(); ++i) {
    // Each thread builds its own protector, so they can agree on a key only through the file. A
    // failure becomes "", which the reader below cannot open.
    threads.emplace_back([&, i] { sealed[i] = make_key_file_protector(key)->protect("s").value_or(""); });
  }
  for (auto& t : threads) t.join();
  auto reader = make_key_file_protector(key);
  // If two threads had kept different keys, one of their texts would fail to open and show up as
  // "?".
  for (const auto& s : sealed) EXPECT_EQ(reader->unprotect(s).value_or("?"), "s");
#endif
}

TEST(SystemProtector, LinuxFailsWithoutAUserFolder) {
#ifdef _WIN32
  GTEST_SKIP() << "DPAPI keeps no key file, so Windows needs no user folder (WindowsIsDpapiWithoutAnyFolder)";
#else
  // Building the protector without folders succeeds; the failure comes from protect, as an error
  // the caller can show.
  auto p = make_system_secret_protector(KnownFolders{});
  auto r = p->protect("x");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("data folder"), std::string::npos);
  // The key lies under the local folder, not under the roaming one that data_folder uses.
  EXPECT_EQ(secret_key_path(known_folders_under("/b")), fs::path("/b/local/TarvineFeeder/secret.key"));
#endif
}

TEST(SystemProtector, WindowsIsDpapiWithoutAnyFolder) {
#ifndef _WIN32
  GTEST_SKIP() << kDpapiIsWindows;
#else
  auto p = make_system_secret_protector(KnownFolders{});
  EXPECT_EQ(p->own_prefix(), "dpapi:v1:");
  EXPECT_EQ(p->foreign_prefix(), "enc:v1:");
  auto sealed = p->protect("x");
  ASSERT_TRUE(sealed.ok()) << sealed.error();
  // Opened by a protector made directly, which shows that the system choice on Windows is plain
  // DPAPI.
  EXPECT_EQ(make_dpapi_protector()->unprotect(*sealed).value_or("?"), "x");
#endif
}

TEST(DpapiProtector, SealsAndOpensForThisUser) {
#ifndef _WIN32
  GTEST_SKIP() << kDpapiIsWindows;
#else
  const auto p = make_dpapi_protector();
  EXPECT_EQ(p->own_prefix(), "dpapi:v1:");
  EXPECT_EQ(p->foreign_prefix(), "enc:v1:");
  struct Case {
    const char* name;
    std::string plain;
  };
  const Case cases[] = {
      {"ascii", "api-key-123"},
      {"non-ASCII letters", "p\xC3\xA4ss \xE0\xA4\xA8\xE0\xA4\xAE\xE0\xA4\xB8\xF0\x9F\x94\x91"},
      {"empty", ""},
      {"NUL bytes inside", std::string("a\0b\0", 4)},
      {"long", std::string(5000, 'k')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto sealed = p->protect(c.plain);
    ASSERT_TRUE(sealed.ok()) << sealed.error();
    EXPECT_FALSE(sealed->empty());
    // Searching for an empty string succeeds at position 0, so the check for visible plain text
    // would wrongly fail on the empty case.
    if (!c.plain.empty()) {
      EXPECT_EQ(sealed->find(c.plain), std::string::npos);
    }
    // A fresh protector (the next run of the feeder) opens it byte for byte.
    auto opened = make_dpapi_protector()->unprotect(*sealed);
    ASSERT_TRUE(opened.ok()) << opened.error();
    EXPECT_EQ(*opened, c.plain);
  }
  EXPECT_TRUE(p->protect(std::string_view()).ok());  // no bytes at all, not even an address
#endif
}

TEST(DpapiProtector, RefusesDamagedData) {
#ifndef _WIN32
  GTEST_SKIP() << kDpapiIsWindows;
#else
  const auto p = make_dpapi_protector();
  const std::string sealed = *p->protect("secret");
  std::string last_flipped = sealed;
  last_flipped.back() ^= 1;  // the blob's signature
  // From nothing at all to a single changed bit: empty input, bytes that are no blob, a lost tail,
  // a cut inside the header and a changed last byte.
  const std::string cases[] = {
      "", std::string(40, 'x'), sealed.substr(0, sealed.size() - 4), sealed.substr(0, 20), last_flipped,
  };
  for (const auto& damaged : cases) {
    auto r = p->unprotect(damaged);
    ASSERT_FALSE(r.ok()) << damaged.size();
    // Each kind of damage gives the same text, so callers cannot tell from it what was wrong.
    EXPECT_EQ(r.error(), "Windows DPAPI CryptUnprotectData failed");
  }
#endif
}

// Bytes 24 to 39 of a DPAPI blob name the user's master key that sealed it:
// naming another one is what another user's (or machine's) blob looks like.
TEST(DpapiProtector, RefusesABlobOfAnotherMasterKey) {
#ifndef _WIN32
  GTEST_SKIP() << kDpapiIsWindows;
#else
  const auto p = make_dpapi_protector();
  std::string other = *p->protect("secret");
  // Guards the index below and makes sure that the blob reaches past the master key's name.
  ASSERT_GT(other.size(), 40u);
  other[24] ^= 0x5A;
  // Skipped only after sealing, so protect still runs under Wine and just the refusal is left out.
  if (test::running_under_wine()) {
    GTEST_SKIP() << "Wine's DPAPI seals with one fixed key for every user and prefix and ignores the "
                    "master key a blob names, so another user's or a tampered header still opens there";
  }
  EXPECT_FALSE(p->unprotect(other).ok());
#endif
}

}  // namespace
}  // namespace tarvine
