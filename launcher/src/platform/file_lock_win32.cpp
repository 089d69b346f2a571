#include <windows.h>

#include "platform/file_lock.h"

namespace pelmor {

std::optional<FileLock> lock_file(const std::filesystem::path& path) {
  // Reading is all a lock needs, so a lock file that has become read-only
  // still serves; the sharing lets every other launcher open it too. Default
  // security attributes: the handle is not inheritable.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  FileLock lock(reinterpret_cast<std::intptr_t>(file));
  // On a handle opened without FILE_FLAG_OVERLAPPED this waits until the
  // lock is granted. A lock belongs to its handle, so another handle of this
  // process waits as well; the system drops it when the handle is closed or
  // the process ends.
  OVERLAPPED at{};
  if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &at)) return std::nullopt;
  return lock;
}

void release_file_lock(std::intptr_t handle) {
  const HANDLE file = reinterpret_cast<HANDLE>(handle);
  // Closing would drop it too, but only once the system gets round to it.
  OVERLAPPED at{};
  UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &at);
  CloseHandle(file);
}

}  // namespace pelmor
