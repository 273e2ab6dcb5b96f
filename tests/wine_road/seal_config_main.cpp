// road_seal_config: writes this Windows user's config.json from a config
// file whose secrets are plain text, sealed with DPAPI by the feeder's own
// save. Prints the path of the config.json it wrote.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "core/config/config_file.h"
#include "core/platform/known_folders.h"
#include "core/platform/secret_protector.h"

namespace {

std::string utf8(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argv == nullptr || argc != 2) {
    std::fputs("usage: road_seal_config <config file with plain secrets>\n", stderr);
    return 2;
  }
  const std::filesystem::path plain(argv[1]);
  LocalFree(argv);

  const auto protector = tarvine::make_dpapi_protector();
  tarvine::LoadedConfig loaded = tarvine::load_config_from(plain, *protector);
  if (loaded.moved_aside || !loaded.move_aside_error.empty()) {
    std::fprintf(stderr, "cannot read %s\n", utf8(plain).c_str());
    return 1;
  }
  const tarvine::KnownFolders folders = tarvine::system_known_folders();
  const std::optional<std::filesystem::path> target = tarvine::config_path(folders);
  if (!target) {
    std::fputs("this user has no roaming application-data folder\n", stderr);
    return 1;
  }
  if (const tarvine::Status saved = tarvine::save_config(loaded.config, folders, *protector); !saved) {
    std::fprintf(stderr, "%s\n", saved.error().c_str());
    return 1;
  }
  std::printf("%s\n", utf8(*target).c_str());
  return 0;
}
