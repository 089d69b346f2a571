#include <windows.h>

#include <string>

#include "platform/busy_retry.h"
#include "platform/file_moves.h"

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

// Removes what is inside `folder`, then the folder; false at the first entry
// that stays.
bool remove_folder_tree(const std::wstring& folder) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &found,
                                   FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) {
    if (!is_gone(GetLastError()) && GetLastError() != ERROR_NO_MORE_FILES) return false;
  } else {
    bool ok = true;
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring entry = folder + L"\\" + name;
      // A junction or a folder link is removed as the link it is: its
      // target is not ours to empty.
      const bool is_folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
      const bool is_link = (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
      if (is_folder && !is_link) {
        ok = remove_folder_tree(entry);
      } else if (is_folder) {
        ok = retry_while_busy([&] { return remove_folder_once(entry); }) == ERROR_SUCCESS;
      } else {
        ok = retry_while_busy([&] { return delete_file_once(entry); }) == ERROR_SUCCESS;
      }
    } while (ok && FindNextFileW(search, &found));
    FindClose(search);
    if (!ok) return false;
  }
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
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    return retry_while_busy([&] { return remove_folder_once(native); }) == ERROR_SUCCESS;
  }
  return retry_while_busy([&] { return delete_file_once(native); }) == ERROR_SUCCESS;
}

}  // namespace pelmor
