// Where TLS trust comes from: the system roots (on Windows the Windows
// certificate store, never a PEM file) plus the optional extra CA, for curl
// and for the WebSocket alike.

#include "core/net/tls_trust.h"

#include "core/net/http_client.h"
#include "core/net/websocket.h"
#include "core/runtime/runtime.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/fakes/fake_ws_server.h"
#include "tests/fakes/scoped_env.h"
#include "tests/fakes/temp_folder.h"
#include "tests/fakes/test_ca.h"
#include "tests/fakes/wine.h"

#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#ifdef _WIN32
// After OpenSSL: wincrypt.h defines X509_NAME and friends as macros.
#include <windows.h>
#include <wincrypt.h>
#endif

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tarvine {
namespace {

using fakes::FakeHttpServer;
using fakes::FakeWsServer;
using fakes::ScriptedReply;
using fakes::TestCa;
using namespace std::chrono_literals;

std::string utf8_of(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::filesystem::path path_of_utf8(std::string_view text) {
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// "ok" or the error of one HTTPS request / one WebSocket upgrade.
std::string https_get(const std::string& url, std::optional<std::string> extra_ca) {
  HttpClientOptions options;
  options.extra_ca_file = std::move(extra_ca);
  auto client = HttpClient::create(options);
  if (!client) return client.error();
  auto reply = client->perform(HttpRequest::get(url));
  return reply.ok() ? std::string("ok") : reply.error();
}

std::string wss_connect(const std::string& url, std::optional<std::string> extra_ca) {
  WsOptions options;
  options.extra_ca_file = std::move(extra_ca);
  return run_sync([&]() -> boost::asio::awaitable<std::string> {
    auto ws = co_await WebSocket::connect(url, options);
    if (!ws) co_return ws.error();
    co_await (*ws)->close();
    co_return std::string("ok");
  }());
}

// One fake HTTPS server and one fake WSS server, both with certificates of
// a fresh test CA.
struct TlsServers {
  std::unique_ptr<TestCa> ca;
  std::unique_ptr<FakeHttpServer> http;
  std::unique_ptr<FakeWsServer> ws;

  static std::optional<TlsServers> start() {
    auto ca = TestCa::create("Tarvine Trust CA");
    if (!ca) return std::nullopt;
    auto http = FakeHttpServer::start_tls(**ca);
    auto ws = FakeWsServer::start_tls(**ca);
    if (!http || !ws) return std::nullopt;
    (*http)->script("GET", "/", ScriptedReply{200, {}, "hello"});
    return TlsServers{std::move(*ca), std::move(*http), std::move(*ws)};
  }
  std::string https_url() const { return http->base_url() + "/"; }
  std::string wss_url() const { return ws->url("/"); }
};

TEST(TlsTrust, TestCaServersAreRefusedWithoutTheExtraCaAndAcceptedWithIt) {
  auto servers = TlsServers::start();
  ASSERT_TRUE(servers);
  const std::string ca_file = utf8_of(servers->ca->ca_cert_file());

  const std::string plain_https = https_get(servers->https_url(), std::nullopt);
  EXPECT_NE(plain_https.find("SSL"), std::string::npos) << plain_https;
  const std::string plain_wss = wss_connect(servers->wss_url(), std::nullopt);
  EXPECT_NE(plain_wss.find("certificate verify failed"), std::string::npos) << plain_wss;

  EXPECT_EQ(https_get(servers->https_url(), ca_file), "ok");
  EXPECT_EQ(wss_connect(servers->wss_url(), ca_file), "ok");
}

// OpenSSL's default file locations are what SSL_CERT_FILE and SSL_CERT_DIR
// name; on Windows they must play no part.
TEST(TlsTrust, WindowsReadsNoPemFileForTheSystemRoots) {
#ifndef _WIN32
  GTEST_SKIP() << "on Linux the system roots are OpenSSL's default files, which SSL_CERT_FILE names";
#else
  auto servers = TlsServers::start();
  ASSERT_TRUE(servers);
  const testing::ScopedEnv file("SSL_CERT_FILE", utf8_of(servers->ca->ca_cert_file()));
  const testing::ScopedEnv dir("SSL_CERT_DIR", utf8_of(servers->ca->dir()));
  const std::string https = https_get(servers->https_url(), std::nullopt);
  EXPECT_NE(https.find("SSL"), std::string::npos) << https;
  const std::string wss = wss_connect(servers->wss_url(), std::nullopt);
  EXPECT_NE(wss.find("certificate verify failed"), std::string::npos) << wss;
  EXPECT_TRUE(servers->ws->connections().empty());
#endif
}

// The extra CA adds to the system roots, never replaces them.
TEST(TlsTrust, TheExtraCaKeepsTheSystemRoots) {
#ifdef _WIN32
  GTEST_SKIP() << "a test root can be put among the system roots only through SSL_CERT_FILE, which "
                  "Windows ignores (Wine's ROOT store keeps nothing added to it)";
#else
  auto system = TlsServers::start();
  auto extra = TlsServers::start();
  ASSERT_TRUE(system && extra);
  // The WebSocket's system roots are OpenSSL's default file, which this names.
  const testing::ScopedEnv file("SSL_CERT_FILE", utf8_of(system->ca->ca_cert_file()));
  const std::string extra_ca = utf8_of(extra->ca->ca_cert_file());
  EXPECT_EQ(wss_connect(system->wss_url(), std::nullopt), "ok");
  EXPECT_EQ(wss_connect(system->wss_url(), extra_ca), "ok");
  EXPECT_EQ(wss_connect(extra->wss_url(), extra_ca), "ok");
#endif
}

TEST(TlsTrust, ExtraCaFilesUnderNonAsciiFoldersAndTheirErrors) {
  auto servers = TlsServers::start();
  ASSERT_TRUE(servers);
  testing::TempFolder temp("tls");
  ASSERT_FALSE(temp.path().empty());
  const std::filesystem::path folder = temp.path() / path_of_utf8("Zertifikate \xC3\xA4\xC3\xB6 \xE0\xA4\xAD\xE0\xA4\xBE");
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  const std::filesystem::path ca_file = folder / path_of_utf8("ca-\xC3\xBC.pem");
  std::filesystem::copy_file(servers->ca->ca_cert_file(), ca_file);

  auto pem = read_extra_ca(ca_file);
  ASSERT_TRUE(pem.ok()) << pem.error();
  EXPECT_EQ(*pem, servers->ca->ca_cert_pem());
  EXPECT_EQ(https_get(servers->https_url(), utf8_of(ca_file)), "ok");
  EXPECT_EQ(wss_connect(servers->wss_url(), utf8_of(ca_file)), "ok");

  const std::filesystem::path missing = folder / "missing.pem";
  const std::filesystem::path not_pem = folder / "not-a-certificate.pem";
  std::ofstream(not_pem) << "-----BEGIN NOTHING-----\n";
  const struct {
    std::filesystem::path file;
    std::string error;
  } failures[] = {
      {missing, "cannot read CA file " + utf8_of(missing)},
      {not_pem, "no PEM certificate in CA file " + utf8_of(not_pem)},
  };
  for (const auto& f : failures) {
    auto read = read_extra_ca(f.file);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), f.error);
    EXPECT_EQ(https_get(servers->https_url(), utf8_of(f.file)), f.error);
    EXPECT_EQ(wss_connect(servers->wss_url(), utf8_of(f.file)), f.error);
  }
}

TEST(TlsTrust, PemTextAddsEveryCertificateOnce) {
  auto ca = TestCa::create();
  auto other = TestCa::create("Other CA");
  ASSERT_TRUE(ca.ok() && other.ok());
  std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), &X509_STORE_free);
  const std::string both = (*ca)->ca_cert_pem() + (*other)->ca_cert_pem();
  EXPECT_EQ(add_pem_certificates(store.get(), both), 2u);
  EXPECT_EQ(add_pem_certificates(store.get(), (*ca)->ca_cert_pem()), 1u) << "a duplicate is harmless";
  EXPECT_EQ(sk_X509_OBJECT_num(X509_STORE_get0_objects(store.get())), 2);
  EXPECT_EQ(add_pem_certificates(store.get(), "no certificate here"), 0u);
}

#ifdef _WIN32

std::vector<unsigned char> der_of(const std::string& pem) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())),
                                               &BIO_free);
  X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr);
  if (!cert) return {};
  const int size = i2d_X509(cert, nullptr);
  std::vector<unsigned char> der(size > 0 ? static_cast<std::size_t>(size) : 0);
  unsigned char* out = der.data();
  if (size > 0) i2d_X509(cert, &out);
  X509_free(cert);
  return der;
}

struct StoreCloser {
  void operator()(void* store) const { CertCloseStore(static_cast<HCERTSTORE>(store), 0); }
};
using CertStore = std::unique_ptr<void, StoreCloser>;

// The test CA in a memory store, its allowed purposes set (or not) by the
// property Windows keeps beside a certificate.
CertStore memory_store_with(const std::vector<unsigned char>& der, std::vector<const char*> purposes) {
  CertStore store(CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr));
  PCCERT_CONTEXT added = nullptr;
  if (!store || !CertAddEncodedCertificateToStore(static_cast<HCERTSTORE>(store.get()), X509_ASN_ENCODING,
                                                  der.data(), static_cast<DWORD>(der.size()),
                                                  CERT_STORE_ADD_NEW, &added)) {
    return nullptr;
  }
  if (!purposes.empty()) {
    CERT_ENHKEY_USAGE usage{static_cast<DWORD>(purposes.size()), const_cast<LPSTR*>(purposes.data())};
    CertSetEnhancedKeyUsage(added, &usage);
  }
  CertFreeCertificateContext(added);
  return store;
}

#endif

TEST(WindowsCertificateStore, TakesTheRootsTrustedForServerAuthentication) {
#ifndef _WIN32
  GTEST_SKIP() << "the Windows certificate store exists only on Windows";
#else
  auto ca = TestCa::create();
  ASSERT_TRUE(ca.ok());
  const auto der = der_of((*ca)->ca_cert_pem());
  ASSERT_FALSE(der.empty());
  const struct {
    std::vector<const char*> purposes;
    std::size_t added;
  } cases[] = {
      {{}, 1u},                                                          // no restriction
      {{szOID_PKIX_KP_SERVER_AUTH}, 1u},                                 // TLS servers
      {{szOID_PKIX_KP_CODE_SIGNING, szOID_PKIX_KP_SERVER_AUTH}, 1u},     // among others
      {{szOID_PKIX_KP_CODE_SIGNING}, 0u},                                // code signing only
      {{szOID_PKIX_KP_EMAIL_PROTECTION}, 0u},                            // mail only
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.purposes.empty() ? "no purpose set" : c.purposes.front());
    CertStore windows = memory_store_with(der, c.purposes);
    ASSERT_TRUE(windows);
    std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), &X509_STORE_free);
    EXPECT_EQ(add_windows_store_roots(windows.get(), store.get()), c.added);
  }
#endif
}

// The shipped road: the WebSocket's roots are exactly what the ROOT store
// holds for TLS servers (Wine fills it from the host's trusted roots; it
// keeps nothing added to it, so a root of the test's own cannot be planted).
TEST(WindowsCertificateStore, SystemRootsAreTheRootStoresServerRoots) {
#ifndef _WIN32
  GTEST_SKIP() << "the Windows certificate store exists only on Windows";
#else
  std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_client_method()), &SSL_CTX_free);
  ASSERT_TRUE(ctx);
  ASSERT_TRUE(add_system_roots(ctx.get()).ok());
  const int held = sk_X509_OBJECT_num(X509_STORE_get0_objects(SSL_CTX_get_cert_store(ctx.get())));

  CertStore root(CertOpenSystemStoreW(0, L"ROOT"));
  ASSERT_TRUE(root);
  std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), &X509_STORE_free);
  EXPECT_GT(add_windows_store_roots(root.get(), store.get()), 0u) << "an empty ROOT store trusts no server";
  EXPECT_EQ(held, sk_X509_OBJECT_num(X509_STORE_get0_objects(store.get())));
#endif
}

}  // namespace
}  // namespace tarvine
