#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/busy_retry.h"
#include "platform/files.h"
#include "platform/folder_hold_win32.h"

namespace pelmor {
namespace {

// A handle opened with default security attributes is not inheritable, and
// the C runtime's descriptor on it is passed to no child either.
std::FILE* as_stdio(HANDLE handle, OpenMode mode) {
  const bool read = mode == OpenMode::Read || mode == OpenMode::ReadHeld;
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), (read ? _O_RDONLY : 0) | _O_BINARY);
  if (fd == -1) {
    CloseHandle(handle);
    return nullptr;
  }
  std::FILE* file = _fdopen(fd, read ? "rb" : "wb");
  if (file == nullptr) _close(fd);  // closes the handle too
  return file;
}

// What the process token says of `what` (TokenUser, TokenOwner); empty
// when it cannot be read.
std::vector<unsigned char> token_information(TOKEN_INFORMATION_CLASS what) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  GetTokenInformation(token, what, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  if (size == 0 || !GetTokenInformation(token, what, buffer.data(), size, &size)) buffer.clear();
  CloseHandle(token);
  return buffer;
}

// The current user's SID as SDDL writes it, from the process token (the
// user the launcher runs as, whatever the environment says).
std::optional<std::wstring> current_user_sid() {
  const std::vector<unsigned char> user = token_information(TokenUser);
  LPWSTR sid = nullptr;
  if (user.empty() || !ConvertSidToStringSidW(reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid, &sid)) {
    return std::nullopt;
  }
  std::wstring text = sid;
  LocalFree(sid);
  return text;
}

// Whether the object open at `handle` is owned by the process's user, or by
// the owner that the process gives what it makes (Administrators, when it
// runs elevated).
bool owned_by_this_process(HANDLE handle) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                      &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  const std::vector<unsigned char> user = token_information(TokenUser);
  const std::vector<unsigned char> default_owner = token_information(TokenOwner);
  const bool ours =
      owner != nullptr &&
      ((!user.empty() && EqualSid(owner, reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid)) ||
       (!default_owner.empty() &&
        EqualSid(owner, reinterpret_cast<const TOKEN_OWNER*>(default_owner.data())->Owner)));
  LocalFree(descriptor);
  return ours;
}

}  // namespace

std::FILE* open_file(const std::filesystem::path& path, OpenMode mode) {
  HANDLE handle = INVALID_HANDLE_VALUE;
  if (mode == OpenMode::Read || mode == OpenMode::ReadHeld) {
    // A plain read is shared for deleting too, so a reader stands in the way
    // of nothing that Windows allows on an open file (renaming it aside,
    // removing it). Renaming another file over it still waits until the
    // reader lets go, which the writer's own retry covers. A held read
    // shares reading only: a program can still be copied from it or started
    // from it (both open it to read), nothing can change it. An open that
    // meets a virus scanner's moment is waited out.
    const DWORD share = mode == OpenMode::Read ? FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE
                                               : FILE_SHARE_READ;
    const DWORD error = retry_while_busy([&]() -> unsigned long {
      handle = CreateFileW(path.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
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
    // follows one. Shared for reading only: no one else writes into a file
    // while it is being written, or swaps it.
    const DWORD disposition = mode == OpenMode::CreateNew ? CREATE_NEW : CREATE_ALWAYS;
    handle = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, disposition,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
  }
  return as_stdio(handle, mode);
}

// An access list of its own, made with the folder: the system temporary
// folder is not always the per-user one (a C:\Temp set by policy or a tool),
// and the entries such a folder passes on can let everyone read, change or
// add to what is inside. Protected, so nothing is taken from the parent;
// the user, the system and administrators (as in the per-user temporary
// folder's own list) get full control, passed on to every file and folder
// made inside.
std::optional<HeldFolder> create_private_folder(const std::filesystem::path& path) {
  const std::optional<std::wstring> user = current_user_sid();
  if (!user) return std::nullopt;
  const std::wstring sddl = L"D:P(A;OICI;FA;;;" + *user + L")(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor,
                                                            nullptr)) {
    return std::nullopt;
  }
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  const bool made = CreateDirectoryW(path.c_str(), &attributes) != 0;
  LocalFree(descriptor);
  if (!made) return std::nullopt;
  FilesTesting::after_folder_made().run(path);
  // Where others may remove what is in the parent (a C:\Temp that gives
  // everyone full control), the new folder may be gone by now and another's
  // in its place: what is held must be a folder that this user owns.
  const HANDLE handle = open_folder_to_hold(path.native());
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  HeldFolder held(reinterpret_cast<std::intptr_t>(handle));
  if (!is_real_folder(handle) || !owned_by_this_process(handle)) return std::nullopt;
  return held;
}

void release_held_folder(std::intptr_t handle) { CloseHandle(reinterpret_cast<HANDLE>(handle)); }

}  // namespace pelmor
