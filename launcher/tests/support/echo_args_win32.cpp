// A helper program for the Windows process tests, started by them:
//   echo_args out <file> <args...>    writes the args after <file> to <file>,
//                                     UTF-8, each followed by a NUL byte
//   echo_args exit <code>             ends with that exit code
//   echo_args gate <gate> <done> [<ready>]
//                                     creates <ready> when given, waits (20 s
//                                     at most) until <gate> exists, then
//                                     creates <done>
//   echo_args handle <value> <name>   exits 1 when the handle <value> is open
//                                     in this process on a file named <name>,
//                                     else 0
//   echo_args relay                   copies its standard input to its
//                                     standard output and writes "to stderr"
//                                     to its standard error
//   echo_args tamper <file> <other>   tries what another process might do to
//                                     <file>: write 8 bytes at its start,
//                                     delete it, rename <other> over it. Exits
//                                     0 when each was refused as the file is
//                                     in use (sharing violation or access
//                                     denied); 1, 2 or 3 when the write, the
//                                     delete or the rename went through; 4
//                                     when one failed for another reason
//   echo_args move <from> <to>        tries to rename <from> (a folder too) to
//                                     <to>, as another process might to swap
//                                     it. Exits 0 when that was refused as it
//                                     is in use (sharing violation or access
//                                     denied), 1 when it went through, 4 when
//                                     it failed for another reason
//   echo_args /S                      stands in for a silent installer: writes
//                                     "installed" to
//                                     %LOCALAPPDATA%\echo_args-installed.txt
// Its arguments are parsed by the C runtime, as any program's are.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <string>

namespace {

std::string utf8(const wchar_t* text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  return out;
}

bool exists(const wchar_t* path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 100;
  const std::wstring mode = argv[1];
  if (mode == L"out" && argc >= 3) {
    FILE* out = _wfopen(argv[2], L"wb");
    if (out == nullptr) return 101;
    for (int i = 3; i < argc; ++i) {
      const std::string arg = utf8(argv[i]);
      std::fwrite(arg.data(), 1, arg.size(), out);
      std::fputc('\0', out);
    }
    return std::fclose(out) == 0 ? 0 : 102;
  }
  if (mode == L"exit" && argc == 3) return static_cast<int>(std::wcstoul(argv[2], nullptr, 10));
  if (mode == L"gate" && (argc == 4 || argc == 5)) {
    if (argc == 5) {
      HANDLE ready = CreateFileW(argv[4], GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
      if (ready == INVALID_HANDLE_VALUE) return 104;
      CloseHandle(ready);
    }
    for (int i = 0; i < 2000 && !exists(argv[2]); ++i) Sleep(10);
    if (!exists(argv[2])) return 103;
    HANDLE done = CreateFileW(argv[3], GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    if (done == INVALID_HANDLE_VALUE) return 104;
    CloseHandle(done);
    return 0;
  }
  if (mode == L"handle" && argc == 4) {
    auto handle = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::wcstoull(argv[2], nullptr, 10)));
    wchar_t path[1024];
    const DWORD n = GetFinalPathNameByHandleW(handle, path, 1024, FILE_NAME_NORMALIZED);
    if (n == 0 || n >= 1024) return 0;
    const std::wstring found(path, n), name = argv[3];
    return found.size() >= name.size() && found.compare(found.size() - name.size(), name.size(), name) == 0
               ? 1
               : 0;
  }
  if (mode == L"relay" && argc == 2) {
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE), out = GetStdHandle(STD_OUTPUT_HANDLE);
    char buffer[4096];
    DWORD got = 0, put = 0;
    while (ReadFile(in, buffer, sizeof buffer, &got, nullptr) && got > 0) {
      if (!WriteFile(out, buffer, got, &put, nullptr) || put != got) return 105;
    }
    const char err[] = "to stderr";
    if (!WriteFile(GetStdHandle(STD_ERROR_HANDLE), err, sizeof err - 1, &put, nullptr)) return 106;
    return 0;
  }
  if (mode == L"tamper" && argc == 4) {
    const auto refused = [](DWORD error) { return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED; };
    HANDLE file = CreateFileW(argv[2], GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      DWORD put = 0;
      WriteFile(file, "8 bytes!", 8, &put, nullptr);
      CloseHandle(file);
      return 1;
    }
    if (!refused(GetLastError())) return 4;
    if (DeleteFileW(argv[2])) return 2;
    if (!refused(GetLastError())) return 4;
    if (MoveFileExW(argv[3], argv[2], MOVEFILE_REPLACE_EXISTING)) return 3;
    if (!refused(GetLastError())) return 4;
    return 0;
  }
  if (mode == L"move" && argc == 4) {
    if (MoveFileExW(argv[2], argv[3], 0)) return 1;
    const DWORD error = GetLastError();
    return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ? 0 : 4;
  }
  if (mode == L"/S" && argc == 2) {
    wchar_t local[1024];
    const DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", local, 1024);
    if (n == 0 || n >= 1024) return 107;
    FILE* out = _wfopen((std::wstring(local) + L"\\echo_args-installed.txt").c_str(), L"wb");
    if (out == nullptr) return 101;
    std::fputs("installed", out);
    return std::fclose(out) == 0 ? 0 : 102;
  }
  return 100;
}
