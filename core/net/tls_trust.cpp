#include "core/net/tls_trust.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <fstream>
#include <iterator>
#include <memory>

namespace tarvine {

namespace detail {
// The platform's part of set_tls_trust (tls_trust_posix.cpp, tls_trust_win32.cpp).
void set_system_roots(CURL* curl);
}  // namespace detail

namespace {

using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;

Bio pem_bio(std::string_view pem) {
  return Bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
}

std::string utf8_of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// Runs once curl has made its TLS context; curl adds its system roots to
// the same store, so both are trusted.
CURLcode add_extra_ca(CURL*, void* ssl_ctx, void* user) {
  const auto* pem = static_cast<const std::string*>(user);
  add_pem_certificates(SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx)), *pem);
  return CURLE_OK;
}

}  // namespace

Result<std::string> read_extra_ca(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail("cannot read CA file " + utf8_of(file));
  std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Bio bio = pem_bio(pem);
  X509* cert = bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr;
  if (!cert) return fail("no PEM certificate in CA file " + utf8_of(file));
  X509_free(cert);
  return pem;
}

std::size_t add_pem_certificates(X509_STORE* store, std::string_view pem) {
  Bio bio = pem_bio(pem);
  if (!bio) return 0;
  std::size_t added = 0;
  while (X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
    if (X509_STORE_add_cert(store, cert) == 1) ++added;
    X509_free(cert);
  }
  ERR_clear_error();  // the end of the text reads as an error
  return added;
}

void set_tls_trust(CURL* curl, const std::string& extra_ca_pem) {
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  detail::set_system_roots(curl);
  if (!extra_ca_pem.empty()) {
    // A cached store would be shared without the extra CA.
    curl_easy_setopt(curl, CURLOPT_CA_CACHE_TIMEOUT, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, &add_extra_ca);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, &extra_ca_pem);
  }
}

}  // namespace tarvine
