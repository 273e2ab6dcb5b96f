/*
 * Builds a throwaway certificate authority and a server certificate signed by it, using OpenSSL.
 * TestCa::create makes both keys, then the self-signed CA certificate, then the server
 * certificate, which needs the finished CA certificate as its issuer. Each result is kept as PEM
 * text and also written to a temporary folder that the TestCa object owns. Any failing step
 * returns an error, and the half-built object removes the folder on the way out.
 */
#include "tests/fakes/test_ca.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

#include "tests/fakes/temp_folder.h"

namespace tarvine::fakes {

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

Key make_key() { return Key(EVP_EC_gen("P-256"), &EVP_PKEY_free); }

// The context lets values such as "hash" and "keyid:always" be worked out from the subject and
// issuer certificates. X509_add_ext stores a copy, so the extension is freed here whether or not
// adding it worked.
bool add_ext(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (!ext) return false;
  const bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

// A null `issuer` makes the certificate self-signed; `issuer_key` must then be the certificate's
// own key. Returns null when an extension or the signature fails.
Cert make_cert(EVP_PKEY* key, const std::string& common_name, X509* issuer, EVP_PKEY* issuer_key,
               long serial, bool is_ca) {
  Cert cert(X509_new(), &X509_free);
  if (!cert) return cert;
  // The field counts from zero: 2 means X.509 version 3, the version that allows extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
  // Valid from an hour ago until seven days from now; the hour back tolerates clocks that disagree
  // slightly.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7L * 24 * 3600);
  X509_set_pubkey(cert.get(), key);
  // This pointer belongs to the certificate: entries are added in place, and it must not be freed.
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name.c_str()), -1, -1, 0);
  X509* signer = issuer ? issuer : cert.get();
  // For a self-signed certificate this copies its own subject, so the subject must be filled in
  // first.
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  bool ok = true;
  if (is_ca) {
    // The "hash" identifier is computed from the public key, which therefore has to be set before
    // this point.
    ok = add_ext(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE") &&
         add_ext(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign") &&
         add_ext(cert.get(), signer, NID_subject_key_identifier, "hash");
  } else {
    // Clients match the address they connect to against the alternative names. "keyid:always"
    // copies the issuer's subject key identifier and fails if the issuer has none.
    ok = add_ext(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE") &&
         add_ext(cert.get(), signer, NID_key_usage, "critical,digitalSignature,keyEncipherment") &&
         add_ext(cert.get(), signer, NID_ext_key_usage, "serverAuth") &&
         add_ext(cert.get(), signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost") &&
         add_ext(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
  }
  // Signing comes last because the signature covers every field and extension set above.
  if (!ok || X509_sign(cert.get(), issuer_key, EVP_sha256()) == 0) return Cert(nullptr, &X509_free);
  return cert;
}

std::string cert_pem(X509* cert) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
  PEM_write_bio_X509(bio.get(), cert);
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio.get(), &data);
  // The data belongs to the BIO and has no terminating null, so it is copied by length before the
  // BIO goes.
  return std::string(data, static_cast<std::size_t>(n));
}

std::string key_pem(EVP_PKEY* key) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
  // With no cipher given the key is written unencrypted, so it can be loaded without a passphrase.
  PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  const long n = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(n));
}

bool write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

}  // namespace

Result<std::unique_ptr<TestCa>> TestCa::create(const std::string& name) {
  testing::TempFolder folder("ca");
  if (folder.path().empty()) return fail("cannot create a temporary folder for the test CA");
  std::unique_ptr<TestCa> ca(new TestCa());
  // From here the TestCa destructor removes the folder, also on the error returns below.
  ca->dir_ = folder.release();

  Key ca_key = make_key();
  Key server_key = make_key();
  if (!ca_key || !server_key) return fail("cannot make test keys");
  Cert ca_cert = make_cert(ca_key.get(), name, nullptr, ca_key.get(), 1, true);
  if (!ca_cert) return fail("cannot make the test CA certificate");
  // The serial is 2 because the CA's own certificate, under the same issuer name, already uses 1.
  Cert server_cert = make_cert(server_key.get(), "127.0.0.1", ca_cert.get(), ca_key.get(), 2, false);
  if (!server_cert) return fail("cannot make the test server certificate");

  ca->ca_pem_ = cert_pem(ca_cert.get());
  ca->server_cert_pem_ = cert_pem(server_cert.get());
  ca->server_key_pem_ = key_pem(server_key.get());
  ca->ca_cert_ = ca->dir_ / "ca.pem";
  ca->server_cert_ = ca->dir_ / "server.pem";
  ca->server_key_ = ca->dir_ / "server.key";
  if (!write_file(ca->ca_cert_, ca->ca_pem_) || !write_file(ca->server_cert_, ca->server_cert_pem_) ||
      !write_file(ca->server_key_, ca->server_key_pem_)) {
    return fail("cannot write the test CA files");
  }
  return ca;
}

TestCa::~TestCa() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
}

}  // namespace tarvine::fakes
