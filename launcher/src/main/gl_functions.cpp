#include "main/gl_functions.h"

namespace pelmor {

namespace {

template <typename Function>
bool take(const char* name, Function*& function) {
  // GLFW gives every function one type; the caller names its own.
  function = reinterpret_cast<Function*>(glfwGetProcAddress(name));
  return function != nullptr;
}

}  // namespace

const GlFunctions* gl_functions() {
  // GLFW finds the core 1.1 functions on every system: on Windows in
  // opengl32.dll, which the context has loaded from the system folder.
  static const GlFunctions* const loaded = [] {
    static GlFunctions f;
    const bool all = take("glViewport", f.Viewport) && take("glClearColor", f.ClearColor) &&
                     take("glClear", f.Clear) && take("glGetIntegerv", f.GetIntegerv) &&
                     take("glGenTextures", f.GenTextures) && take("glDeleteTextures", f.DeleteTextures) &&
                     take("glBindTexture", f.BindTexture) && take("glTexParameteri", f.TexParameteri) &&
                     take("glPixelStorei", f.PixelStorei) && take("glTexImage2D", f.TexImage2D);
    return all ? &f : nullptr;
  }();
  return loaded;
}

}  // namespace pelmor
