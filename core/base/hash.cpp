/*
 * Computes SHA-256 digests, HMACs and random bytes through OpenSSL, in one call or piece by piece.
 * The one-shot functions share two helpers that size the output, call the library and trim to the
 * length it reports. The incremental hasher treats a null context as its failed state: updates
 * then do nothing and finishing returns an empty string. Digest and HMAC failures thus show up as
 * empty results, whereas the random generator returns an error with a message.
 */
#include "core/base/hash.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>

#include "core/base/codec.h"

namespace tarvine {
namespace {

// Fetched once: an implicit fetch on every call costs more than hashing a short text.
const EVP_MD* sha256_md() {
  // Initialised once even with several threads calling, and kept until the process ends, so
  // callers must not free it. If the fetch fails, the built-in EVP_sha256 stands in.
  static const EVP_MD* const md = [] {
    const EVP_MD* fetched = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return fetched ? fetched : EVP_sha256();
  }();
  return md;
}

// These only fail when OpenSSL cannot allocate; the empty result then matches no digest.
std::string digest(const EVP_MD* md, std::string_view data) {
  std::string out(static_cast<std::size_t>(EVP_MD_get_size(md)), '\0');
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), reinterpret_cast<unsigned char*>(out.data()), &len, md,
                 nullptr) != 1) {
    return {};
  }
  out.resize(len);
  return out;
}

std::string hmac(const EVP_MD* md, std::string_view key, std::string_view message) {
  // HMAC takes the key length as an int, so a longer key would be cut or turn negative in the
  // cast.
  if (key.size() > INT_MAX) return {};
  std::string out(EVP_MAX_MD_SIZE, '\0');
  unsigned int len = 0;
  // A non-null key pointer even for an empty key: OpenSSL reads null as "no key".
  static const unsigned char kEmpty = 0;
  const auto* k = key.empty() ? &kEmpty : reinterpret_cast<const unsigned char*>(key.data());
  if (!HMAC(md, k, static_cast<int>(key.size()),
            reinterpret_cast<const unsigned char*>(message.data()), message.size(),
            reinterpret_cast<unsigned char*>(out.data()), &len)) {
    return {};
  }
  // The buffer fits the largest digest; len trims it to 20 bytes for SHA-1 or 32 for SHA-256.
  out.resize(len);
  return out;
}

}  // namespace

std::string sha256(std::string_view data) { return digest(sha256_md(), data); }

std::string sha256_hex(std::string_view data) { return hex_encode(sha256(data)); }

std::string hmac_sha1(std::string_view key, std::string_view message) {
  return hmac(EVP_sha1(), key, message);
}

std::string hmac_sha256(std::string_view key, std::string_view message) {
  return hmac(sha256_md(), key, message);
}

Result<std::string> random_bytes(std::size_t n) {
  std::string out(n, '\0');
  std::size_t done = 0;
  while (done < n) {
    // RAND_bytes takes an int count, so larger requests are filled in chunks. With n = 0 the loop
    // is skipped and an empty string is returned as success.
    const std::size_t chunk = std::min<std::size_t>(n - done, INT_MAX);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data() + done),
                   static_cast<int>(chunk)) != 1) {
      char buf[256] = "unknown error";
      if (const unsigned long code = ERR_get_error()) ERR_error_string_n(code, buf, sizeof buf);
      // Empties this thread's OpenSSL error queue, so leftovers are not blamed on a later call.
      ERR_clear_error();
      return fail(std::string("Secure random generator failed: ") + buf);
    }
    done += chunk;
  }
  return out;
}

void Sha256::Free::operator()(evp_md_ctx_st* ctx) const noexcept { EVP_MD_CTX_free(ctx); }

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
  if (ctx_ && EVP_DigestInit_ex(ctx_.get(), sha256_md(), nullptr) != 1) ctx_.reset();
}
// The moved-from hasher is left with a null context, so it ignores updates and finishes empty.
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;
Sha256::~Sha256() = default;

void Sha256::update(std::string_view data) {
  // Dropping the context on failure keeps finish from returning a digest of incomplete data.
  if (ctx_ && EVP_DigestUpdate(ctx_.get(), data.data(), data.size()) != 1) ctx_.reset();
}

std::string Sha256::finish() {
  if (!ctx_) return {};
  std::string out(EVP_MAX_MD_SIZE, '\0');
  unsigned int len = 0;
  const bool ok =
      EVP_DigestFinal_ex(ctx_.get(), reinterpret_cast<unsigned char*>(out.data()), &len) == 1;
  // Starts the next message at once, even if finalising failed. A failure here spoils later use
  // but not the digest just computed.
  if (EVP_DigestInit_ex(ctx_.get(), sha256_md(), nullptr) != 1) ctx_.reset();
  if (!ok) return {};
  out.resize(len);
  return out;
}

// Also resets the hasher: calling it straight after finish gives the digest of empty input.
std::string Sha256::finish_hex() { return hex_encode(finish()); }

}  // namespace tarvine
