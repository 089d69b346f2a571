// A DLL that does nothing but say that it was loaded, for the tests of which
// libraries the Windows launcher takes from its own folder: copies of it are
// put beside the launcher under the names of system DLLs. As it is loaded,
// it writes "<its own path>.loaded", holding the path of the program that
// loaded it. It has none of the functions of the DLLs it stands for.
#include <windows.h>

namespace {

// Only what kernel32 gives: nothing else may be loaded while the loader
// holds its lock.
void write_marker(HMODULE self) {
  wchar_t path[MAX_PATH + 16] = {};
  const DWORD length = GetModuleFileNameW(self, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return;
  lstrcatW(path, L".loaded");
  wchar_t program[MAX_PATH] = {};
  const DWORD program_length = GetModuleFileNameW(nullptr, program, MAX_PATH);
  char text[4 * MAX_PATH] = {};
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, program, static_cast<int>(program_length), text,
                                        sizeof text, nullptr, nullptr);
  const HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, text, static_cast<DWORD>(bytes > 0 ? bytes : 0), &written, nullptr);
  CloseHandle(file);
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) write_marker(self);
  return TRUE;
}
