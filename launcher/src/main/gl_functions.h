// The OpenGL 1.1 functions that the window shell and its texture uploads
// call, taken from the context at run time instead of linked: linked, they
// would put opengl32.dll into the Windows program's import table, and
// Windows looks for that library beside the program before its own folder.
#pragma once

// GLFW brings in the system's OpenGL header with what it needs on each OS.
#include <GLFW/glfw3.h>

namespace pelmor {

struct GlFunctions {
  decltype(&::glViewport) Viewport = nullptr;
  decltype(&::glClearColor) ClearColor = nullptr;
  decltype(&::glClear) Clear = nullptr;
  decltype(&::glGetIntegerv) GetIntegerv = nullptr;
  decltype(&::glGenTextures) GenTextures = nullptr;
  decltype(&::glDeleteTextures) DeleteTextures = nullptr;
  decltype(&::glBindTexture) BindTexture = nullptr;
  decltype(&::glTexParameteri) TexParameteri = nullptr;
  decltype(&::glPixelStorei) PixelStorei = nullptr;
  decltype(&::glTexImage2D) TexImage2D = nullptr;
};

// The functions, taken once, by the first call, which needs a current
// OpenGL context; null when the context lacks one of them.
const GlFunctions* gl_functions();

}  // namespace pelmor
