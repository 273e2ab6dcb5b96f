/*
 * The whole source is read into memory before the target is touched, so a failed read cannot
 * damage the target. Memory use therefore grows with the size of the file.
 */
#include "core/platform/file_copy.h"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "core/platform/atomic_file.h"

namespace tarvine {

Status copy_file_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::ifstream in(from, std::ios::binary);
  if (!in) return fail(std::error_code(errno, std::generic_category()).message());
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return fail(std::error_code(EIO, std::generic_category()).message());
  if (Status written = write_file_atomically(to, bytes, false); !written) return written;
  // The copy runs as its source does (a program stays a program on POSIX).
  std::error_code ec;
  const auto permissions = std::filesystem::status(from, ec).permissions();
  // The new contents are already in place here, so a failure to read or set the permissions is
  // ignored and the copy still counts as done.
  if (!ec) std::filesystem::permissions(to, permissions, ec);
  return {};
}

}  // namespace tarvine
