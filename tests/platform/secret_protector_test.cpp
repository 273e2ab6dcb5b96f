#include "core/platform/secret_protector.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <thread>
#include <vector>

#include "tests/platform/temp_dir.h"

namespace tarvine {
namespace {

namespace fs = std::filesystem;

std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(KeyFileProtector, SealsAndOpensWithAKeyMadeOnFirstUse) {
  test::TempDir dir;
  const fs::path key = dir.path() / "local" / "TarvineFeeder" / "secret.key";
  auto p = make_key_file_protector(key);
  EXPECT_EQ(p->own_prefix(), "enc:v1:");
  EXPECT_EQ(p->foreign_prefix(), "dpapi:v1:");

  // Opening never creates a key.
  EXPECT_FALSE(p->unprotect(std::string(40, 'x')).ok());
  EXPECT_FALSE(fs::exists(key));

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
  EXPECT_NE(*again->protect(secret), *sealed);
  EXPECT_EQ(again->protect("")->size(), 28u);  // nonce and tag only
  EXPECT_EQ(*again->unprotect(*again->protect("")), "");

  // Only the one temporary name was ever used and it is gone.
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(key.parent_path())) files.push_back(e.path());
  EXPECT_EQ(files, std::vector<fs::path>{key});
}

TEST(KeyFileProtector, RefusesDamagedDataAndUnsafeKeys) {
  test::TempDir dir;
  const fs::path key = dir.path() / "secret.key";
  auto p = make_key_file_protector(key);
  const std::string sealed = *p->protect("secret");

  std::string flipped = sealed;
  flipped[flipped.size() / 2] ^= 1;
  EXPECT_FALSE(p->unprotect(flipped).ok());
  EXPECT_FALSE(p->unprotect(sealed.substr(0, 27)).ok());

  // Another user's key (here: a fresh key file) does not open it.
  test::TempDir other;
  auto stranger = make_key_file_protector(other.path() / "secret.key");
  ASSERT_TRUE(stranger->protect("x").ok());
  EXPECT_FALSE(stranger->unprotect(sealed).ok());

  // A key file others can read is not used.
  ASSERT_EQ(::chmod(key.c_str(), 0644), 0);
  auto loose = make_key_file_protector(key);
  EXPECT_FALSE(loose->unprotect(sealed).ok());
  EXPECT_FALSE(loose->protect("x").ok());
  EXPECT_EQ(read_bytes(key).size(), 32u);  // and never replaced

  // A damaged (short) key file is refused, not overwritten.
  const fs::path short_key = dir.path() / "short.key";
  { std::ofstream(short_key, std::ios::binary) << "tooshort"; }
  ::chmod(short_key.c_str(), 0600);
  EXPECT_FALSE(make_key_file_protector(short_key)->protect("x").ok());
  EXPECT_EQ(read_bytes(short_key), "tooshort");
}

TEST(KeyFileProtector, ConcurrentFirstUseAgreesOnOneKey) {
  test::TempDir dir;
  const fs::path key = dir.path() / "secret.key";
  std::vector<std::string> sealed(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < sealed.size(); ++i) {
    threads.emplace_back([&, i] { sealed[i] = make_key_file_protector(key)->protect("s").value_or(""); });
  }
  for (auto& t : threads) t.join();
  auto reader = make_key_file_protector(key);
  for (const auto& s : sealed) EXPECT_EQ(reader->unprotect(s).value_or("?"), "s");
}

TEST(SystemProtector, FailsWithoutAUserFolder) {
  auto p = make_system_secret_protector(KnownFolders{});
  auto r = p->protect("x");
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().find("data folder"), std::string::npos);
  EXPECT_EQ(secret_key_path(known_folders_under("/b")), fs::path("/b/local/TarvineFeeder/secret.key"));
}

}  // namespace
}  // namespace tarvine
