// road_trust_ca: adds a CA certificate (PEM) to the current user's Root
// store, as a user who trusts that CA would. Windows asks the user to
// confirm; Wine does not.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shellapi.h>
#include <wincrypt.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Returns 1 so that main can pass it straight on as the exit code; 2 is kept for wrong arguments.
int refuse(const char* what) {
  std::fprintf(stderr, "road_trust_ca: %s (error %lu)\n", what, GetLastError());
  return 1;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr || argc != 2) {
    std::fputs("usage: road_trust_ca <CA certificate, PEM>\n", stderr);
    return 2;
  }
  // The file is opened before LocalFree, since argv and its strings are one block.
  std::ifstream in(argv[1], std::ios::binary);
  LocalFree(argv);
  const std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (pem.empty()) return refuse("cannot read the certificate file");

  // The first call has no buffer and only reports the decoded size. The second fills der and sets
  // size to the bytes written, the length handed to the store.
  DWORD size = 0;
  if (!CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                            nullptr, &size, nullptr, nullptr)) {
    return refuse("the file holds no PEM certificate");
  }
  std::vector<BYTE> der(size);
  if (!CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                            der.data(), &size, nullptr, nullptr)) {
    return refuse("the file holds no PEM certificate");
  }

  // The current user's store can be changed without administrator rights.
  HCERTSTORE root = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
  if (root == nullptr) return refuse("cannot open the current user's Root store");
  // Replacing an existing entry lets a second run with the same certificate succeed.
  const BOOL added = CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING, der.data(), size,
                                                      CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  CertCloseStore(root, 0);
  if (!added) return refuse("the Root store refused the certificate");
  std::puts("trusted");
  return 0;
}
