/*
 * Fills an AmiBrokerHost from the real computer and converts between UTF-8 text and paths for the
 * rest of the bridge. The process check and the import time limit keep the defaults of the struct.
 */
#include "core/bridge/amibroker_host.h"

#include "core/platform/known_folders.h"
#include "core/platform/process_folders.h"

namespace tarvine {

// The order counts: detection tries these after the registry sources, in this sequence.
std::vector<FixedFolderSource> default_fixed_folders() {
  return {
      {"C:\\Program Files\\AmiBroker", "Program Files (64-bit)"},
      {"C:\\Program Files (x86)\\AmiBroker", "Program Files (x86)"},
      {"C:\\AmiBroker", "Drive C"},
      {"D:\\AmiBroker", "Drive D"},
  };
}

AmiBrokerHost default_amibroker_host() {
  AmiBrokerHost host;
  host.system_folder = windows_system_folder();
  host.temp_folder = system_known_folders().temp;
  host.program_folder = program_folder();
  // The fixed folders are Windows drive paths; elsewhere they would only be
  // odd names relative to the working folder.
  if (host.system_folder) host.fixed_folders = default_fixed_folders();
  return host;
}

std::filesystem::path path_from_utf8(std::string_view text) {
  // The char8_t string makes the path constructor read the bytes as UTF-8 on each platform.
  return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::string utf8_from_path(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

}  // namespace tarvine
