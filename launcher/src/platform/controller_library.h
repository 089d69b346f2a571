// The window system on Windows loads the system's game-controller library
// (XInput) when it starts and frees it when it ends; this keeps that library
// loaded until the process ends. One implementation per OS.
#pragma once

namespace pelmor {

// Called once, before the window system starts. Wine's XInput stops its
// device thread as it is freed, and that thread may still be returning
// through the library's code when the library is unmapped: the process then
// crashes after a clean close. Nothing to do where no such library is used.
void keep_controller_library_loaded();

}  // namespace pelmor
