/*
 * Writes import files whole and creates their folders, reporting failures as a Status with the
 * system's text instead of throwing.
 */
#include "core/bridge/import_files.h"

#include <cerrno>
#include <fstream>
#include <system_error>

namespace tarvine {
namespace {

Error io_error() {
  const int code = errno;
  const std::string why = code != 0 ? std::generic_category().message(code) : "write failed";
  return fail(why);
}

}  // namespace

Status write_file_whole(const std::filesystem::path& path, std::string_view bytes) {
  // Cleared first so that io_error cannot report a code left by some earlier call.
  errno = 0;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return io_error();
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes buffered bytes, so a late failure such as a full disk shows only in the check
  // after it.
  out.close();
  if (!out) return io_error();
  return ok_status();
}

Status create_folders(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail(ec.message());
  return ok_status();
}

}  // namespace tarvine
