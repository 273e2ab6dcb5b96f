/*
 * Seals and opens secrets through Windows DPAPI, which manages the key itself, so this code stores
 * none. Both methods point a DATA_BLOB at the caller's bytes, let DPAPI allocate the output, copy
 * that into a string and release it with LocalFree. The system factory ignores the folders it is
 * given.
 */
#include <windows.h>
#include <dpapi.h>
#include <wincrypt.h>

#include <cstring>

#include "core/platform/secret_protector.h"

namespace tarvine {
namespace {

class DpapiProtector final : public SecretProtector {
 public:
  std::string_view own_prefix() const override { return kDpapiSecretPrefix; }
  std::string_view foreign_prefix() const override { return kEncSecretPrefix; }

  Result<std::string> protect(std::string_view plain) const override {
    // DPAPI refuses an input without an address even when it holds no bytes.
    static const char no_bytes = 0;
    const char* bytes = plain.empty() ? &no_bytes : plain.data();
    // DATA_BLOB has no const variant; the cast is sound because DPAPI only reads its input.
    DATA_BLOB in{static_cast<DWORD>(plain.size()), reinterpret_cast<BYTE*>(const_cast<char*>(bytes))};
    DATA_BLOB out{0, nullptr};
    // No extra entropy is passed, and unprotect must match that or the blob will not open.
    // CRYPTPROTECT_UI_FORBIDDEN makes the call fail where it would otherwise show a prompt.
    const BOOL ok = CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr,
                                     CRYPTPROTECT_UI_FORBIDDEN, &out);
    if (!ok || out.pbData == nullptr) {
      if (out.pbData != nullptr) LocalFree(out.pbData);
      return fail("Windows DPAPI CryptProtectData failed");
    }
    std::string sealed(reinterpret_cast<const char*>(out.pbData), out.cbData);
    LocalFree(out.pbData);
    return sealed;
  }

  Result<std::string> unprotect(std::string_view sealed) const override {
    DATA_BLOB in{static_cast<DWORD>(sealed.size()),
                 reinterpret_cast<BYTE*>(const_cast<char*>(sealed.data()))};
    DATA_BLOB out{0, nullptr};
    const BOOL ok = CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr,
                                       CRYPTPROTECT_UI_FORBIDDEN, &out);
    if (!ok) {
      if (out.pbData != nullptr) LocalFree(out.pbData);
      return fail("Windows DPAPI CryptUnprotectData failed");
    }
    // An empty secret may come back without a buffer.
    if (out.pbData == nullptr) return std::string();
    std::string plain(reinterpret_cast<const char*>(out.pbData), out.cbData);
    // Wipes the plain text before the buffer goes back to the heap; the returned copy is the
    // caller's to handle.
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return plain;
  }
};

}  // namespace

std::unique_ptr<SecretProtector> make_dpapi_protector() {
  return std::make_unique<DpapiProtector>();
}

std::unique_ptr<SecretProtector> make_system_secret_protector(const KnownFolders&) {
  return make_dpapi_protector();
}

}  // namespace tarvine
