/*
 * Loads a library from the system folder alone and looks up its exports, keeping in the
 * SystemLibrary the first reason any step failed, which later lookups never overwrite.
 */
#include "platform/system_library.h"

#include "platform/utf16.h"

namespace pelmor {

SystemLibrary load_system_library(const std::string& name) {
  SystemLibrary library;
  library.name = name;
  const std::wstring wide = utf8_to_utf16(name).value_or(L"");
  library.module = LoadLibraryExW(wide.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (library.module == nullptr) {
    library.failure =
        name + " could not be loaded from the system folder (error " + std::to_string(GetLastError()) + ")";
  }
  return library;
}

FARPROC library_function(SystemLibrary& library, const char* name) {
  if (library.module == nullptr) return nullptr;
  const FARPROC function = GetProcAddress(library.module, name);
  // Only the first missing export is recorded; later misses leave that message unchanged.
  if (function == nullptr && library.failure.empty()) library.failure = library.name + " has no " + name;
  return function;
}

}  // namespace pelmor
