#include <windows.h>

#include <string>

#include "platform/busy_retry.h"
#include "platform/file_moves.h"
#include "platform/folder_hold_win32.h"

namespace pelmor {
namespace {

bool is_gone(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// DeleteFileW refuses a read-only file with access denied, the same error a
// file in use gives; the flag is cleared and the delete tried once more.
DWORD delete_file_once(const std::wstring& path) {
  if (DeleteFileW(path.c_str())) return ERROR_SUCCESS;
  DWORD error = GetLastError();
  if (is_gone(error)) return ERROR_SUCCESS;
  if (error != ERROR_ACCESS_DENIED) return error;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return error;
  // A folder never becomes deletable as a file: not worth a wait.
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return ERROR_DIRECTORY;
  if (!(attributes & FILE_ATTRIBUTE_READONLY)) return error;
  if (!SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY)) return GetLastError();
  if (DeleteFileW(path.c_str())) return ERROR_SUCCESS;
  error = GetLastError();
  return is_gone(error) ? ERROR_SUCCESS : error;
}

DWORD remove_folder_once(const std::wstring& path) {
  if (RemoveDirectoryW(path.c_str())) return ERROR_SUCCESS;
  DWORD error = GetLastError();
  if (is_gone(error)) return ERROR_SUCCESS;
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_READONLY)) {
    if (!SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY)) return GetLastError();
    if (RemoveDirectoryW(path.c_str())) return ERROR_SUCCESS;
    error = GetLastError();
  }
  return is_gone(error) ? ERROR_SUCCESS : error;
}

// Removes `entry` as it is, never what it leads to: a file, or a link or
// junction (to a folder or not), which goes as the link it is.
bool remove_as_it_is(const std::wstring& entry, bool folder_link) {
  if (folder_link) return retry_while_busy([&] { return remove_folder_once(entry); }) == ERROR_SUCCESS;
  return retry_while_busy([&] { return delete_file_once(entry); }) == ERROR_SUCCESS;
}

// Removes what is inside `folder`, then the folder; false at the first entry
// that stays. The folder is entered only once it is held and the handle
// shows a folder, not a link: whatever the listing said, what is emptied is
// what was held, and nobody can move it or put a link at its name meanwhile,
// so no removal is sent beyond the tree.
bool remove_folder_tree(const std::wstring& folder) {
  HANDLE held = INVALID_HANDLE_VALUE;
  const DWORD opened = retry_while_busy([&]() -> unsigned long {
    held = open_folder_to_hold(folder);
    return held == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
  });
  if (opened != ERROR_SUCCESS) return is_gone(opened);
  if (!is_real_folder(held)) {
    BY_HANDLE_FILE_INFORMATION info{};
    const bool folder_link = GetFileInformationByHandle(held, &info) &&
                             (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    CloseHandle(held);
    return remove_as_it_is(folder, folder_link);
  }
  FileMovesTesting::before_emptying().run(std::filesystem::path(folder));
  bool ok = true;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &found,
                                   FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) {
    ok = is_gone(GetLastError()) || GetLastError() == ERROR_NO_MORE_FILES;
  } else {
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring entry = folder + L"\\" + name;
      // What looks like a folder is judged again once it is held.
      const bool is_folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      const bool is_link = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
      ok = is_folder && !is_link ? remove_folder_tree(entry) : remove_as_it_is(entry, is_folder);
    } while (ok && FindNextFileW(search, &found));
    FindClose(search);
  }
  // Held without sharing for deleting, the folder cannot be removed, not
  // even by this process, until it is let go.
  CloseHandle(held);
  if (!ok) return false;
  return retry_while_busy([&] { return remove_folder_once(folder); }) == ERROR_SUCCESS;
}

}  // namespace

bool move_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  // A running program can be renamed but not replaced: the target being a
  // running copy gives access denied until it ends, or until the bound.
  return retry_while_busy([&]() -> unsigned long {
           if (MoveFileExW(from.c_str(), to.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
             return ERROR_SUCCESS;
           }
           return GetLastError();
         }) == ERROR_SUCCESS;
}

bool remove_file(const std::filesystem::path& path) {
  return delete_file_once(path.native()) == ERROR_SUCCESS;
}

bool remove_tree(const std::filesystem::path& path) {
  const std::wstring& native = path.native();
  const DWORD attributes = GetFileAttributesW(native.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return is_gone(GetLastError());
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return remove_folder_tree(native);
  }
  return remove_as_it_is(native, (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0);
}

}  // namespace pelmor
