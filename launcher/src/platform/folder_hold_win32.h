// Holding a folder open on Windows so that it stays where it is: for the
// work folder while an attempt uses it, and for each folder that the removal
// of a tree empties. Windows only.
#pragma once

#include <windows.h>

#include <string>

namespace pelmor {

// Opens what is at `path` for listing and reading its attributes and owner.
// A link there is opened as the link, never followed; while the handle is
// open nobody may rename or remove it (no sharing for deleting), though
// files may be made and removed inside. INVALID_HANDLE_VALUE on failure, with
// the reason in GetLastError.
inline HANDLE open_folder_to_hold(const std::wstring& path) {
  return CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | READ_CONTROL,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// Whether `handle` is a folder itself: not a file, nor a link or junction.
inline bool is_real_folder(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return false;
  return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

}  // namespace pelmor
