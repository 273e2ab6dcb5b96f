/*
 * Places the secret key file inside the per-user local data folder, when there is one.
 */
#include "core/platform/secret_protector.h"

namespace tarvine {

std::optional<std::filesystem::path> secret_key_path(const KnownFolders& folders) {
  auto folder = local_data_folder(folders);
  if (!folder) return std::nullopt;
  return *folder / "secret.key";
}

}  // namespace tarvine
