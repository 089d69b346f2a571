#include "platform/file_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelmor {

// flock, not fcntl's record locks: those belong to the process, so two
// threads of one launcher would not keep each other out, and closing any
// descriptor of the file would drop them.
std::optional<FileLock> lock_file(const std::filesystem::path& path) {
  // A lock needs no write access, so a lock file that has become read-only
  // still serves. In a shared temporary folder another user may have put
  // something at the name first: a link is refused, and so is anything that
  // is not a plain file of this user's (O_NONBLOCK: a pipe would otherwise
  // hold the open).
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::nullopt;
  FileLock lock(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return std::nullopt;
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) return std::nullopt;
  }
  return lock;
}

// Closing the last descriptor of the open file drops the lock.
void release_file_lock(std::intptr_t handle) { ::close(static_cast<int>(handle)); }

}  // namespace pelmor
