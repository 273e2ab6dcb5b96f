#pragma once
// Replacing a file so that it holds either its old or its new contents, never
// a mix or nothing: the bytes go to a new file in the same folder, are flushed
// to disk, and that file is renamed over the target.

#include <filesystem>
#include <string_view>

#include "core/base/result.h"

namespace tarvine {

// `owner_only`: on POSIX the file gets mode 0600 (it may hold sealed secrets).
// A failure leaves the target untouched and returns the system's error text.
Status write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                             bool owner_only);

}  // namespace tarvine
