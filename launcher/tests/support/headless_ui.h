// Runs real ImGui frames without a window or GPU: a context with a 560 x 520
// display, the font atlas built in memory, and draw data thrown away. Clicks
// go through ImGui's own mouse input onto items that the page's widget
// helpers noted by name (main/item_locator.h) in the frame before.
#pragma once

#include <imgui.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "main/item_locator.h"
#include "main/launcher_app.h"
#include "main/textures.h"
#include "support/app_fakes.h"

namespace pelmor::test {

class FakeTextures : public TextureUploader {
 public:
  TextureHandle upload(const std::string& name, const RgbaImage& image) override;
  int uploads = 0;
  std::vector<std::string> names;  // in upload order
};

class HeadlessUi {
 public:
  HeadlessUi();
  ~HeadlessUi();
  HeadlessUi(const HeadlessUi&) = delete;
  HeadlessUi& operator=(const HeadlessUi&) = delete;

  // Builds the font atlas as a renderer would before its first frame.
  void build_fonts();

  // One frame: NewFrame, the app's update with `context`, Render.
  void frame(ShellApp& app, const GuiContext& context);

  // Moves the mouse onto the middle of the item noted as `name` in the last
  // frame, presses and releases it over three frames. False when the item was
  // not drawn in the last frame.
  bool click(ShellApp& app, const GuiContext& context, std::string_view name);

  // Presses and releases `key` (with Shift held when `shift`) over two
  // frames, then draws one more, in which its effect shows.
  void press(ShellApp& app, const GuiContext& context, ImGuiKey key, bool shift = false);

 private:
  ImGuiContext* context_ = nullptr;
};

// A LauncherApp created the way the shell creates it, with the fakes of
// app_fakes.h for its clock, feed checks and searches.
struct HeadlessLauncher {
  explicit HeadlessLauncher(float pixels_per_point = 1.0f);

  void frame() { ui.frame(*app, world.context()); }
  bool click(std::string_view name) { return ui.click(*app, world.context(), name); }
  void press(ImGuiKey key, bool shift = false) { ui.press(*app, world.context(), key, shift); }
  std::optional<LocatedItem> item(std::string_view name) const { return located_item(name); }

  FakeWorld world;
  HeadlessUi ui;
  std::shared_ptr<FakeTextures> textures = std::make_shared<FakeTextures>();
  std::unique_ptr<LauncherApp> app;
};

}  // namespace pelmor::test
