// A lock that other processes of the user see as well as this one's threads,
// held on a lock file: for the steps that two launchers running at once must
// take one after the other. The system lets go of it when the holder ends,
// also when it is killed. One implementation per OS.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace pelmor {

// Held from lock_file until it goes out of scope.
class FileLock {
 public:
  explicit FileLock(std::intptr_t handle) : handle_(handle) {}
  FileLock(FileLock&& other) noexcept : handle_(other.handle_) { other.handle_ = NONE; }
  FileLock& operator=(FileLock&& other) noexcept {
    if (this != &other) {
      release();
      handle_ = other.handle_;
      other.handle_ = NONE;
    }
    return *this;
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock() { release(); }

 private:
  static constexpr std::intptr_t NONE = -1;
  void release();
  std::intptr_t handle_;
};

// Opens the lock file at `path`, making it when it is missing (its folder
// must exist), and waits until no one else holds it: another process, or
// another FileLock of this process on the same file. None when the file
// cannot be opened or locked, or (on POSIX) is not a file of this user's;
// the lock file is never removed. The handle is not inherited by started
// programs, which would keep the lock after this process ends.
std::optional<FileLock> lock_file(const std::filesystem::path& path);

}  // namespace pelmor
