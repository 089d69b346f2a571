#include "platform/file_replace.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

namespace pelmor {
namespace {

std::atomic<unsigned> temp_counter{0};

bool write_all(int fd, std::string_view content) {
  const char* p = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

bool sync_fd(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// Creates a file of a name no one else uses in `path`'s folder; -1 on failure.
int create_temp_beside(const std::filesystem::path& path, std::filesystem::path& temp) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = path;
    temp += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(temp_counter++);
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    if (errno != EEXIST && errno != EINTR) return -1;  // a stale name from a crash: next one
  }
  return -1;
}

// Whether `entry` is a name that create_temp_beside gives: `prefix` (the
// target's name and ".tmp-"), then "<pid>-<counter>".
bool is_temp_name(std::string_view entry, std::string_view prefix) {
  if (entry.substr(0, prefix.size()) != prefix) return false;
  const std::string_view rest = entry.substr(prefix.size());
  const auto dash = rest.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash + 1 == rest.size()) return false;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (i != dash && (rest[i] < '0' || rest[i] > '9')) return false;
  }
  return true;
}

}  // namespace

bool replace_file(const std::filesystem::path& path, std::string_view content) {
  std::filesystem::path temp;
  int fd = create_temp_beside(path, temp);
  if (fd < 0) return false;
  bool ok = write_all(fd, content) && sync_fd(fd);
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  // A failure here changes nothing that a reader can see, so it is not one.
  sync_folder(path.parent_path());
  return true;
}

void remove_replace_leftovers(const std::filesystem::path& path) {
  const std::string prefix = path.filename().native() + ".tmp-";
  // opendir, not directory_iterator: the latter's non-throwing form ends the
  // process when it runs out of memory.
  DIR* folder = ::opendir(path.parent_path().empty() ? "." : path.parent_path().c_str());
  if (folder == nullptr) return;
  std::unique_ptr<DIR, int (*)(DIR*)> closing(folder, ::closedir);
  while (const dirent* entry = ::readdir(folder)) {
    if (is_temp_name(entry->d_name, prefix)) ::unlinkat(::dirfd(folder), entry->d_name, 0);
  }
}

bool sync_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = sync_fd(fd);
  ok = ::close(fd) == 0 && ok;
  return ok;
}

bool sync_folder(const std::filesystem::path& folder) {
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = sync_fd(fd);
  ok = ::close(fd) == 0 && ok;
  return ok;
}

}  // namespace pelmor
