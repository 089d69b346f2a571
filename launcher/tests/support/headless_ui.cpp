/*
 * Drives real ImGui frames with no window: a context configured without ini or log files, a font
 * atlas built in memory, and a fake uploader that records texture names. Clicks and key presses
 * are each spread over several frames, because ImGui compares input between frames and reports a
 * click only on the release. HeadlessLauncher wires these to a LauncherApp built on the fakes.
 */
#include "support/headless_ui.h"

namespace pelmor::test {

TextureHandle FakeTextures::upload(const std::string& name, const RgbaImage& image) {
  names.push_back(name);
  auto texture = std::make_shared<Texture>();
  // Ids count up from 1, so the first upload gets id 1 and the second gets id 2.
  texture->id = static_cast<std::uintptr_t>(++uploads);
  texture->width = image.width;
  texture->height = image.height;
  return texture;
}

HeadlessUi::HeadlessUi() {
  context_ = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(560, 520);
  io.DeltaTime = 1.0f / 60.0f;
  // With no ini or log file, ImGui reads and writes nothing on disk, so one test cannot leave
  // window state for the next.
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  // Keys are their own indices into KeysDown, as a backend would map them.
  for (int key = 0; key < ImGuiKey_COUNT; ++key) io.KeyMap[key] = key;
}

HeadlessUi::~HeadlessUi() {
  forget_noted_items();
  ImGui::DestroyContext(context_);
}

void HeadlessUi::build_fonts() {
  ImGuiIO& io = ImGui::GetIO();
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  // ImGui's NewFrame needs a built atlas; the pixels are never uploaded, so only a nonzero texture
  // id has to be set.
  io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
  io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(1)));
}

void HeadlessUi::frame(ShellApp& app, const GuiContext& context) {
  ImGui::GetIO().DeltaTime = 1.0f / 60.0f;
  ImGui::NewFrame();
  app.update(context);
  ImGui::Render();
}

bool HeadlessUi::click(ShellApp& app, const GuiContext& context, std::string_view name) {
  const std::optional<LocatedItem> rect = located_item(name);
  if (!rect) return false;
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = ImVec2(rect->centre_x(), rect->centre_y());
  frame(app, context);  // hover
  io.MouseDown[0] = true;
  frame(app, context);  // press
  io.MouseDown[0] = false;
  frame(app, context);  // release: the click is reported here
  return true;
}

void HeadlessUi::press(ShellApp& app, const GuiContext& context, ImGuiKey key, bool shift) {
  ImGuiIO& io = ImGui::GetIO();
  // Shift stays held through the key's press and release, and is dropped only in the third frame.
  io.KeyShift = shift;
  io.KeysDown[key] = true;
  frame(app, context);
  io.KeysDown[key] = false;
  frame(app, context);
  io.KeyShift = false;
  frame(app, context);
}

HeadlessLauncher::HeadlessLauncher(float pixels_per_point) {
  // The members are constructed in order (world, ui, textures), so the context and fakes exist
  // before the app is made.
  app = LauncherApp::create(CreationContext{world.context(), textures, pixels_per_point}, world.services());
  ui.build_fonts();
}

}  // namespace pelmor::test
