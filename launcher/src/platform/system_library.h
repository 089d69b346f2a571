// Windows DLLs that the program does not import but loads when it first
// needs them, from the system folder only, with the functions it takes from
// them. Its import table then names only libraries that Windows always takes
// from its own folder, so no copy beside the program is loaded before main.
// Windows only.
#pragma once

#include <windows.h>

#include <string>

namespace pelmor {

// A library opened for its functions. `failure` is empty while it is loaded
// and every function asked for so far was found; otherwise it says, for
// developers, what is missing, and none of its functions may be called.
struct SystemLibrary {
  std::string name;
  HMODULE module = nullptr;
  std::string failure;
};

// Loads `name` (say "winhttp.dll") from the system folder. The library stays
// loaded for the life of the process.
SystemLibrary load_system_library(const std::string& name);

// The export `name` of `library`; null, with the library's failure set, when
// there is none or the library did not load.
FARPROC library_function(SystemLibrary& library, const char* name);

// The same, as the function type that the caller names.
template <typename Function>
void take_function(SystemLibrary& library, const char* name, Function*& function) {
  // GetProcAddress gives every export one type; the detour through void*
  // says that the cast to the export's own type is meant.
  function = reinterpret_cast<Function*>(reinterpret_cast<void*>(library_function(library, name)));
}

}  // namespace pelmor
