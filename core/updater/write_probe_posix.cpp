/*
 * Tests folder write access by creating a file and unlinking it.
 */
#include "core/updater/write_probe.h"

#include <fcntl.h>
#include <unistd.h>

namespace tarvine {

bool probe_new_file(const std::filesystem::path& probe) {
  // O_EXCL makes the existence check and the creation one atomic step.
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(probe.c_str());
  return true;
}

}  // namespace tarvine
