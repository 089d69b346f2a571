#include <windows.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

#include "platform/busy_retry.h"
#include "platform/file_replace.h"

namespace pelmor {
namespace {

std::atomic<unsigned> temp_counter{0};

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() { close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  bool ok() const { return h_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return h_; }
  bool close() {
    if (!ok()) return true;
    const bool closed = CloseHandle(h_) != 0;
    h_ = INVALID_HANDLE_VALUE;
    return closed;
  }

 private:
  HANDLE h_;
};

bool write_all(HANDLE file, std::string_view content) {
  const char* p = content.data();
  std::size_t left = content.size();
  while (left > 0) {
    const DWORD chunk = static_cast<DWORD>(
        std::min<std::size_t>(left, std::numeric_limits<DWORD>::max() / 2));
    DWORD written = 0;
    if (!WriteFile(file, p, chunk, &written, nullptr) || written == 0) return false;
    p += written;
    left -= written;
  }
  return true;
}

// A new file of a name no one else uses beside `path`; the handle is invalid
// on failure.
HANDLE create_temp_beside(const std::filesystem::path& path, std::filesystem::path& temp) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = path;
    temp += L".tmp-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(temp_counter++);
    HANDLE h = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) return h;
    if (GetLastError() != ERROR_FILE_EXISTS) return INVALID_HANDLE_VALUE;  // else a stale name
  }
  return INVALID_HANDLE_VALUE;
}

// Whether `entry` is a name that create_temp_beside gives: `prefix` (the
// target's name and ".tmp-"), then "<pid>-<counter>".
bool is_temp_name(std::wstring_view entry, std::wstring_view prefix) {
  if (entry.substr(0, prefix.size()) != prefix) return false;
  const std::wstring_view rest = entry.substr(prefix.size());
  const auto dash = rest.find(L'-');
  if (dash == 0 || dash == std::wstring_view::npos || dash + 1 == rest.size()) return false;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (i != dash && (rest[i] < L'0' || rest[i] > L'9')) return false;
  }
  return true;
}

}  // namespace

bool replace_file(const std::filesystem::path& path, std::string_view content) {
  std::filesystem::path temp;
  Handle file(create_temp_beside(path, temp));
  if (!file.ok()) return false;
  bool ok = write_all(file.get(), content) && FlushFileBuffers(file.get());
  ok = file.close() && ok;
  // A reader of the record or a virus scanner may hold the target for a moment.
  ok = ok && retry_while_busy([&]() -> unsigned long {
               if (MoveFileExW(temp.c_str(), path.c_str(),
                               MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
                 return ERROR_SUCCESS;
               }
               return GetLastError();
             }) == ERROR_SUCCESS;
  if (!ok) {
    DeleteFileW(temp.c_str());
    return false;
  }
  return true;
}

void remove_replace_leftovers(const std::filesystem::path& path) {
  const std::wstring prefix = path.filename().native() + L".tmp-";
  const std::filesystem::path folder = path.parent_path();
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileExW((folder / (prefix + L"*")).c_str(), FindExInfoBasic, &found,
                                   FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return;
  std::unique_ptr<void, BOOL(WINAPI*)(HANDLE)> closing(search, FindClose);
  do {
    // A file that a live replace still writes is open without sharing for
    // deleting, so it stays whatever the caller knows.
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && is_temp_name(found.cFileName, prefix)) {
      DeleteFileW((folder / found.cFileName).c_str());
    }
  } while (FindNextFileW(search, &found));
}

bool sync_file(const std::filesystem::path& path) {
  // FlushFileBuffers needs write access; the sharing lets others keep the
  // file open meanwhile.
  Handle file(CreateFileW(path.c_str(), GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.ok()) return false;
  bool ok = FlushFileBuffers(file.get()) != 0;
  return file.close() && ok;
}

// The renames that this follows are made with MOVEFILE_WRITE_THROUGH, which
// returns only once the rename is on the disk; Windows offers a user no flush
// of a folder's entries beyond that.
bool sync_folder(const std::filesystem::path&) { return true; }

}  // namespace pelmor
