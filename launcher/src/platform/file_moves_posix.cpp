#include "platform/file_moves.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <string_view>
#include <system_error>

namespace pelmor {
namespace {

// Opens the folder `name` inside the folder open at `at` (or the path `name`
// when `at` is AT_FDCWD), never through a link.
int open_folder(int at, const char* name) {
  int fd = -1;
  do {
    fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Removes everything inside the folder open at `fd`, and closes it; false
// when something stays. It goes from descriptor to descriptor, never by path:
// a folder moved, or swapped for a link, after it was listed cannot send a
// removal beyond the tree. `path` is for the tests' seam only.
bool empty_folder(int fd, const std::filesystem::path& path) {
  FileMovesTesting::before_emptying().run(path);
  DIR* folder = ::fdopendir(fd);
  if (folder == nullptr) {
    ::close(fd);
    return false;
  }
  bool ok = true;
  while (const dirent* entry = ::readdir(folder)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    const int at = ::dirfd(folder);
    // A folder is emptied through a descriptor of its own; anything else, a
    // link included, goes as it is.
    const int inner = open_folder(at, entry->d_name);
    if (inner >= 0) {
      if (!empty_folder(inner, path / entry->d_name)) ok = false;
      if (::unlinkat(at, entry->d_name, AT_REMOVEDIR) != 0 && errno != ENOENT) ok = false;
    } else if (errno == ENOENT) {
      continue;
    } else if (errno == ENOTDIR || errno == ELOOP) {
      if (::unlinkat(at, entry->d_name, 0) != 0 && errno != ENOENT) ok = false;
    } else {
      ok = false;
    }
  }
  ::closedir(folder);
  return ok;
}

}  // namespace

bool move_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  std::error_code ec;
  std::filesystem::rename(from, to, ec);
  return !ec;
}

bool remove_file(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
  return !ec;
}

bool remove_tree(const std::filesystem::path& path) {
  const int fd = open_folder(AT_FDCWD, path.c_str());
  if (fd < 0) {
    if (errno == ENOENT) return true;
    if (errno != ENOTDIR && errno != ELOOP) return false;
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
  }
  const bool emptied = empty_folder(fd, path);
  if (::rmdir(path.c_str()) != 0 && errno != ENOENT) return false;
  return emptied;
}

}  // namespace pelmor
