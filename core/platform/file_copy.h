#pragma once
// Copying a file over another, whole or not at all.

#include <filesystem>

#include "core/base/result.h"

namespace tarvine {

// Copies `from` over `to` (created or replaced) through write_file_atomically,
// with the source's permissions.
// The standard library's copy_file with overwrite_existing cannot serve on
// Windows: mingw's libstdc++ sees no inode numbers there, takes any two files
// of one drive for the same file and refuses the copy with "File exists".
// A failure returns the system's error text and leaves `to` as it was.
Status copy_file_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace tarvine
