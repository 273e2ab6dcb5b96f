#pragma once
// How every TLS client of the feeder trusts servers: peer and host name are
// always verified, against the system's roots plus an optional extra CA
// (a PEM file; tests and private set-ups use it).
//
// The system roots on Windows are the certificates of the Windows "ROOT"
// store that Windows trusts for server authentication; no PEM file is read
// for them, and OpenSSL's default file locations (which a Windows build
// points at folders any user may create) are never consulted. Elsewhere they
// are OpenSSL's default locations, the distribution's bundle.

#include "core/base/result.h"

#include <openssl/types.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

typedef void CURL;

namespace tarvine {

// The PEM text of an extra CA file; fails when the file cannot be read or
// holds no certificate.
Result<std::string> read_extra_ca(const std::filesystem::path& file);

// Adds every certificate of the PEM text to `store` (one already there stays
// once); how many the text held.
std::size_t add_pem_certificates(X509_STORE* store, std::string_view pem);

// Puts the system roots into the context's store (the WebSocket's TLS).
Status add_system_roots(SSL_CTX* ctx);

// Verification, the system roots and, when `extra_ca_pem` is not empty, the
// extra CA for one curl handle. `extra_ca_pem` must outlive the handle.
void set_tls_trust(CURL* curl, const std::string& extra_ca_pem);

#ifdef _WIN32
// Adds the certificates of one Windows certificate store (an HCERTSTORE)
// that are valid now and trusted for server authentication; how many were
// taken. add_system_roots() runs it on the "ROOT" store.
std::size_t add_windows_store_roots(void* cert_store, X509_STORE* store);
#endif

}  // namespace tarvine
