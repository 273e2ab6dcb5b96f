#pragma once
// The updater's test of whether the feeder may write into its own folder.

#include <filesystem>

namespace tarvine {

// Creates `probe` as a new file (an existing file of that name fails the
// test and is left alone), closes it and then removes it. Windows cannot
// remove a file that is still open, so the order matters: a probe left
// behind would also keep the folder from being removed on uninstall.
// True when the file could be created; a failed removal is ignored.
bool probe_new_file(const std::filesystem::path& probe);

}  // namespace tarvine
