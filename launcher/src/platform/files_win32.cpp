#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/busy_retry.h"
#include "platform/files.h"

namespace pelmor {
namespace {

// A handle opened with default security attributes is not inheritable, and
// the C runtime's descriptor on it is passed to no child either.
std::FILE* as_stdio(HANDLE handle, OpenMode mode) {
  const bool read = mode == OpenMode::Read;
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), (read ? _O_RDONLY : 0) | _O_BINARY);
  if (fd == -1) {
    CloseHandle(handle);
    return nullptr;
  }
  std::FILE* file = _fdopen(fd, read ? "rb" : "wb");
  if (file == nullptr) _close(fd);  // closes the handle too
  return file;
}

}  // namespace

std::FILE* open_file(const std::filesystem::path& path, OpenMode mode) {
  HANDLE handle = INVALID_HANDLE_VALUE;
  if (mode == OpenMode::Read) {
    // Shared for deleting too, so a reader stands in the way of nothing that
    // Windows allows on an open file (renaming it aside, removing it).
    // Renaming another file over it still waits until the reader lets go,
    // which the writer's own retry covers. An open that meets a virus
    // scanner's moment is waited out.
    const DWORD error = retry_while_busy([&]() -> unsigned long {
      handle = CreateFileW(path.c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      if (handle != INVALID_HANDLE_VALUE) return ERROR_SUCCESS;
      const DWORD failed = GetLastError();
      // A folder gives access denied too, and always will.
      const DWORD attributes = GetFileAttributesW(path.c_str());
      if (failed == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
          (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return ERROR_DIRECTORY;
      }
      return failed;
    });
    if (error != ERROR_SUCCESS) return nullptr;
  } else {
    // CREATE_NEW fails on anything at the path, a link included, and never
    // follows one.
    const DWORD disposition = mode == OpenMode::CreateNew ? CREATE_NEW : CREATE_ALWAYS;
    handle = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
  }
  return as_stdio(handle, mode);
}

// No access list of our own: a new folder takes the access list of the
// folder it is made in, and the only private folder the launcher makes is
// its work folder, in the per-user temporary folder (%LOCALAPPDATA%\Temp),
// which only the user, the system and administrators may enter.
bool create_private_folder(const std::filesystem::path& path) {
  return CreateDirectoryW(path.c_str(), nullptr) != 0;
}

}  // namespace pelmor
