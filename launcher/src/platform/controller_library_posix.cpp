#include "platform/controller_library.h"

namespace pelmor {

// GLFW's X11 back end reads controllers through the kernel's joystick
// devices; there is no library to keep.
void keep_controller_library_loaded() {}

}  // namespace pelmor
