/*
 * The steps run strictly in order: create, write, sync, close, rename. The first one to fail
 * removes the temporary file and returns its errno text. The sync must come before the rename, or
 * a crash could leave the target name on data that never reached the disk. The folder sync at the
 * end is best effort and does not change the result.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <system_error>

#include <fmt/format.h>

#include "core/platform/atomic_file.h"

namespace tarvine {
namespace {

Error os_error(int err) {
  return fail(fmt::format("{} (os error {})", std::generic_category().message(err), err));
}

}  // namespace

Status write_file_atomically(const std::filesystem::path& path, std::string_view bytes,
                             bool owner_only) {
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  std::random_device rd;
  const std::string tmp_name =
      fmt::format(".{}.tmp-{:08x}{:08x}", path.filename().string(), rd(), rd());
  const std::filesystem::path tmp = folder / tmp_name;

  // O_EXCL makes a clash of random names fail instead of overwriting another writer's temporary
  // file.
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        owner_only ? 0600 : 0644);
  if (fd < 0) return os_error(errno);
  // The error code comes in as an argument because close and unlink may change errno.
  auto abandon = [&](int err) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return os_error(err);
  };
  if (owner_only && ::fchmod(fd, 0600) != 0) return abandon(errno);
  std::size_t done = 0;
  while (done < bytes.size()) {
    // A write may take only part of the data: if 4 of 10 bytes go out, the next call starts at
    // offset 4 and asks for 6.
    const ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return abandon(w < 0 ? errno : EIO);
    done += static_cast<std::size_t>(w);
  }
  if (::fsync(fd) != 0) return abandon(errno);
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return os_error(err);
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    return os_error(err);
  }
  // Make the rename itself durable; the new contents are in place either way.
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return ok_status();
}

}  // namespace tarvine
