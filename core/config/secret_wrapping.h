#pragma once
// The stored forms of a secret field: empty, this build's sealed form
// ("dpapi:v1:" on Windows, "enc:v1:" elsewhere, then standard Base64 of the
// protector's bytes), the other builds' form (which this build cannot open),
// or plain text (anything else; read as it is and sealed at the next save).

#include <string>
#include <string_view>

#include "core/base/result.h"
#include "core/platform/secret_protector.h"

namespace tarvine {

// Empty stays empty, either sealed form is kept as it is, plain text is sealed.
// The error is the protector's (e.g. "Windows DPAPI CryptProtectData failed").
Result<std::string> protect_secret(const SecretProtector& protector, std::string_view text);

// Never fails: a value that cannot be opened (bad Base64, another user's or a
// damaged blob, not UTF-8, the other builds' form) becomes the empty text.
std::string unprotect_secret(const SecretProtector& protector, std::string_view text);

// True when a proxy address carries user-info ("user:pass@host"); such an
// address is stored sealed like the secret fields.
bool proxy_url_has_user_info(std::string_view url);

}  // namespace tarvine
