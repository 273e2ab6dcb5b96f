#pragma once
// Digests, MACs and secure random bytes (OpenSSL). Raw results are byte strings.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "core/base/result.h"

struct evp_md_ctx_st;

namespace tarvine {

// 32 raw bytes.
std::string sha256(std::string_view data);
// 64 lower-case hex digits.
std::string sha256_hex(std::string_view data);
// 20 raw bytes.
std::string hmac_sha1(std::string_view key, std::string_view message);
// 32 raw bytes.
std::string hmac_sha256(std::string_view key, std::string_view message);
// `n` bytes from the cryptographically secure generator.
Result<std::string> random_bytes(std::size_t n);

// Incremental SHA-256, for data that arrives in pieces (downloads).
class Sha256 {
 public:
  Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;
  ~Sha256();

  void update(std::string_view data);
  // 32 raw bytes; the hasher starts over afterwards.
  std::string finish();
  std::string finish_hex();

 private:
  struct Free {
    void operator()(evp_md_ctx_st* ctx) const noexcept;
  };
  std::unique_ptr<evp_md_ctx_st, Free> ctx_;
};

}  // namespace tarvine
