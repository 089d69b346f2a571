// The native window shell: one window with a GPU renderer and Dear ImGui,
// driving an application object once per frame until the window closes.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "main/textures.h"
#include "platform/gui_context.h"
#include "platform/png_decoder.h"

namespace pelmor {

struct WindowOptions {
  std::string title;
  float width = 0, height = 0;          // initial inner size, in points
  float min_width = 0, min_height = 0;  // minimum inner size, in points
  RgbaImage icon;
};

// What the shell hands the application creator and every frame.
struct CreationContext {
  GuiContext context;                      // repaint requests, from any thread
  std::shared_ptr<TextureUploader> textures;  // uploads RGBA images (main thread)
  // ImGui works in pixels; sizes given in points are multiplied by this (the
  // display's content scale, 1 where the system gives none).
  float pixels_per_point = 1.0f;
};

class ShellApp {
 public:
  virtual ~ShellApp() = default;
  // Called once per frame on the main thread, between ImGui::NewFrame and
  // ImGui::Render.
  virtual void update(const GuiContext& context) = 0;
};

using AppCreator = std::function<std::unique_ptr<ShellApp>(const CreationContext&)>;

// Creates the window, calls `create` once, then `update` every frame until the
// window is closed. Returns none after a close, or the shell's error text.
std::optional<std::string> run_native(const std::string& app_name, const WindowOptions& options,
                                      const AppCreator& create);

}  // namespace pelmor
