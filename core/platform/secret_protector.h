#pragma once
// Seals short secrets (API keys, tokens, PINs) for the current user before they
// are written to disk. Windows uses DPAPI (only the same Windows user can open
// the blob); other hosts use AES-256-GCM under a per-user random key kept in a
// file that only the user can read, outside the configuration file.
//
// The protector works on bytes; the stored text forms ("dpapi:v1:" / "enc:v1:"
// followed by Base64) are built by the configuration code.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/base/result.h"
#include "core/platform/known_folders.h"

namespace tarvine {

inline constexpr std::string_view kDpapiSecretPrefix = "dpapi:v1:";
inline constexpr std::string_view kEncSecretPrefix = "enc:v1:";

class SecretProtector {
 public:
  virtual ~SecretProtector() = default;

  // Seals `plain`; the error text is fit to show the user (never holds the secret).
  virtual Result<std::string> protect(std::string_view plain) const = 0;
  // Opens what protect() sealed for this user; fails on damaged or foreign data.
  virtual Result<std::string> unprotect(std::string_view sealed) const = 0;

  // The text prefix of the form this protector writes, and of the form it cannot open.
  virtual std::string_view own_prefix() const = 0;
  virtual std::string_view foreign_prefix() const = 0;
};

#ifndef _WIN32
// AES-256-GCM ("enc:v1:") under the 32-byte key in `key_file`. The key file
// is created (mode 0600, atomically) by the first protect(); it must be a
// regular file owned by the user and unreadable to others, else nothing is
// sealed or opened.
std::unique_ptr<SecretProtector> make_key_file_protector(std::filesystem::path key_file);
#endif

// <local data folder>/secret.key for `folders`.
std::optional<std::filesystem::path> secret_key_path(const KnownFolders& folders);

#ifdef _WIN32
// DPAPI in the current user's scope ("dpapi:v1:").
std::unique_ptr<SecretProtector> make_dpapi_protector();
#endif

// This build's protector for the current user: DPAPI on Windows, the key
// file under `folders` elsewhere (one that always fails when there is no
// per-user folder to keep the key in).
std::unique_ptr<SecretProtector> make_system_secret_protector(const KnownFolders& folders);

}  // namespace tarvine
