#pragma once
// A deterministic stand-in for the platform protector: "sealing" prepends a
// marker and reverses the bytes, so expected files can be written by hand.

#include <algorithm>
#include <string>

#include "core/platform/secret_protector.h"

namespace tarvine::test {

class FakeProtector final : public SecretProtector {
 public:
  explicit FakeProtector(bool refuse_to_seal = false) : refuse_(refuse_to_seal) {}

  std::string_view own_prefix() const override { return kEncSecretPrefix; }
  std::string_view foreign_prefix() const override { return kDpapiSecretPrefix; }

  Result<std::string> protect(std::string_view plain) const override {
    if (refuse_) return fail("sealing refused");
    std::string out(plain.rbegin(), plain.rend());
    return "sealed:" + out;
  }
  Result<std::string> unprotect(std::string_view sealed) const override {
    if (sealed.substr(0, 7) != "sealed:") return fail("not sealed by this user");
    sealed.remove_prefix(7);
    return std::string(sealed.rbegin(), sealed.rend());
  }

 private:
  bool refuse_;
};

}  // namespace tarvine::test
