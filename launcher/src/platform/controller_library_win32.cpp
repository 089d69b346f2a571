#include <windows.h>

#include <initializer_list>

#include "platform/controller_library.h"

namespace pelmor {

// The names GLFW tries, in its order: the first one found is the one it
// loads, and the one pinned here. Loading from the system folder first also
// means GLFW's own load by bare name finds this copy.
void keep_controller_library_loaded() {
  for (const wchar_t* name :
       {L"xinput1_4.dll", L"xinput1_3.dll", L"xinput9_1_0.dll", L"xinput1_2.dll", L"xinput1_1.dll"}) {
    if (LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32) == nullptr) continue;
    HMODULE pinned = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN, name, &pinned);
    return;
  }
}

}  // namespace pelmor
