/*
 * Converts secret text between its plain and stored forms, with the sealing itself left to the
 * SecretProtector passed in. The prefix decides how a text is handled, so it is tested before
 * Base64 or the protector is involved. Sealing hands an error back to its caller, whereas opening
 * answers with empty text.
 */
#include "core/config/secret_wrapping.h"

#include "core/base/codec.h"
#include "core/base/text.h"

namespace tarvine {
namespace {

bool has_prefix(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

Result<std::string> protect_secret(const SecretProtector& protector, std::string_view text) {
  if (text.empty()) return std::string();
  // Keeps a repeated save from wrapping a value twice.
  if (has_prefix(text, kDpapiSecretPrefix) || has_prefix(text, kEncSecretPrefix)) {
    return std::string(text);
  }
  auto sealed = protector.protect(text);
  if (!sealed.ok()) return std::move(sealed).take_error();
  return std::string(protector.own_prefix()) + base64_encode(*sealed);
}

std::string unprotect_secret(const SecretProtector& protector, std::string_view text) {
  if (text.empty()) return {};
  const std::string_view own = protector.own_prefix();
  if (has_prefix(text, own)) {
    auto blob = base64_decode(text.substr(own.size()));
    if (!blob.ok()) return {};
    auto plain = protector.unprotect(*blob);
    if (!plain.ok() || !is_valid_utf8(*plain)) return {};
    return std::move(plain).value();
  }
  if (has_prefix(text, protector.foreign_prefix())) return {};
  return std::string(text);
}

bool proxy_url_has_user_info(std::string_view url) {
  std::string_view rest = url;
  if (const auto scheme_end = rest.find("://"); scheme_end != std::string_view::npos) {
    rest.remove_prefix(scheme_end + 3);
  }
  const auto authority_end = rest.find_first_of("/?#");
  const std::string_view authority = rest.substr(0, authority_end);
  return authority.find('@') != std::string_view::npos;
}

}  // namespace tarvine
