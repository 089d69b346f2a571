/*
 * Opens files through close-on-exec descriptors wrapped as stdio streams, and makes a 0700 folder
 * then holds it, checking owner and mode on the held descriptor.
 */
#include "platform/files.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pelmor {

std::FILE* open_file(const std::filesystem::path& path, OpenMode mode) {
  int flags = O_CLOEXEC;
  const char* stdio_mode = "wb";
  switch (mode) {
    case OpenMode::Read:
    case OpenMode::ReadHeld:  // no sharing modes here: the folder it lies in is the guard
      flags |= O_RDONLY;
      stdio_mode = "rb";
      break;
    case OpenMode::Write:
      flags |= O_WRONLY | O_CREAT | O_TRUNC;
      break;
    case OpenMode::CreateNew:
      // A link at the path is refused, never followed.
      flags |= O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;
      break;
  }
  int fd = -1;
  do {
    // The 0666 applies only when O_CREAT makes the file, narrowed by the umask.
    fd = ::open(path.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, stdio_mode);
  // A failed fdopen leaves the descriptor unowned, so it is closed here.
  if (file == nullptr) ::close(fd);
  return file;
}

std::optional<HeldFolder> create_private_folder(const std::filesystem::path& path) {
  if (::mkdir(path.c_str(), 0700) != 0) return std::nullopt;
  FilesTesting::after_folder_made().run(path);
  int fd = -1;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::nullopt;
  HeldFolder held(fd);
  struct stat st {};
  // Any group or other permission bit (mode & 077), or another owner, means the held folder is not
  // the one just made.
  if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) return std::nullopt;
  return held;
}

void release_held_folder(std::intptr_t handle) { ::close(static_cast<int>(handle)); }

}  // namespace pelmor
