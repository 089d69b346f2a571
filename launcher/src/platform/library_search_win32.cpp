#include <windows.h>

#include "platform/library_search.h"

namespace pelmor {

// Covers every later load that names no search of its own: GLFW's (dwmapi,
// dinput8, XInput, opengl32), the OpenGL renderer's, and what those
// libraries load in turn. It fails only for flags it does not know, and the
// process has no window yet to say so in.
void load_libraries_from_system_folder_only() { SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32); }

}  // namespace pelmor
