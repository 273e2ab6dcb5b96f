#pragma once
// Whole-file writes for the import files the bridge hands to AmiBroker.

#include <filesystem>
#include <string_view>

#include "core/base/result.h"

namespace tarvine {

// Replaces the file's content with `bytes`; the error is the system's text.
Status write_file_whole(const std::filesystem::path& path, std::string_view bytes);

// Creates the folder and its missing parents.
Status create_folders(const std::filesystem::path& folder);

}  // namespace tarvine
