#include "core/net/tls_trust.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

// After OpenSSL: wincrypt.h defines X509_NAME and friends as macros.
#include <windows.h>
#include <wincrypt.h>

#include <cstring>
#include <vector>

namespace tarvine {

namespace detail {
void set_system_roots(CURL* curl) {
  // The Windows store, and no CA file or folder even if the build had one.
  curl_easy_setopt(curl, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
  curl_easy_setopt(curl, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(curl, CURLOPT_CAPATH, nullptr);
}
}  // namespace detail

namespace {

bool valid_now(PCCERT_CONTEXT cert) {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return CompareFileTime(&cert->pCertInfo->NotBefore, &now) <= 0 &&
         CompareFileTime(&now, &cert->pCertInfo->NotAfter) <= 0;
}

// Windows may restrict a root to some purposes, by the certificate's own
// extension or by a property the user or the system set on it; OpenSSL sees
// neither, so a root not meant for TLS servers is left out here.
bool trusted_for_server_auth(PCCERT_CONTEXT cert) {
  DWORD size = 0;
  if (!CertGetEnhancedKeyUsage(cert, 0, nullptr, &size) || size == 0) return false;
  std::vector<BYTE> buffer(size);
  auto* usage = reinterpret_cast<CERT_ENHKEY_USAGE*>(buffer.data());
  if (!CertGetEnhancedKeyUsage(cert, 0, usage, &size)) return false;
  if (usage->cUsageIdentifier == 0) {
    // No purpose listed: good for all when none is set anywhere, for none
    // when the lists given exclude each other.
    return static_cast<HRESULT>(GetLastError()) == CRYPT_E_NOT_FOUND;
  }
  for (DWORD i = 0; i < usage->cUsageIdentifier; ++i) {
    if (std::strcmp(usage->rgpszUsageIdentifier[i], szOID_PKIX_KP_SERVER_AUTH) == 0) return true;
  }
  return false;
}

}  // namespace

std::size_t add_windows_store_roots(void* cert_store, X509_STORE* store) {
  std::size_t added = 0;
  PCCERT_CONTEXT cert = nullptr;
  while ((cert = CertEnumCertificatesInStore(static_cast<HCERTSTORE>(cert_store), cert)) != nullptr) {
    if ((cert->dwCertEncodingType & X509_ASN_ENCODING) == 0 || !valid_now(cert) ||
        !trusted_for_server_auth(cert)) {
      continue;
    }
    const unsigned char* der = cert->pbCertEncoded;
    X509* x509 = d2i_X509(nullptr, &der, static_cast<long>(cert->cbCertEncoded));
    if (x509 == nullptr) continue;
    if (X509_STORE_add_cert(store, x509) == 1) ++added;  // a duplicate stays once
    X509_free(x509);
  }
  ERR_clear_error();
  return added;
}

Status add_system_roots(SSL_CTX* ctx) {
  HCERTSTORE root = CertOpenSystemStoreW(0, L"ROOT");
  if (root == nullptr) return fail("cannot open the Windows certificate store");
  add_windows_store_roots(root, SSL_CTX_get_cert_store(ctx));
  CertCloseStore(root, 0);
  return ok_status();
}

}  // namespace tarvine
