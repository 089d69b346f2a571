// Until the launcher's own application object is in place, a plain panel
// with the launcher's icon and name shows that the window, its textures and
// its text work.
#include "main/app_factory.h"

#include <imgui.h>

#include "embedded/WINDOW_ICON_PNG.h"

namespace pelmor {

namespace {

class PlaceholderApp final : public ShellApp {
 public:
  explicit PlaceholderApp(const CreationContext& context)
      : icon_(context.textures->upload("pelmor-launcher", decode_png(WINDOW_ICON_PNG))),
        icon_size_(64.0f * context.pixels_per_point) {}

  void update(const GuiContext& /*context*/) override {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->WorkPos);
    ImGui::SetNextWindowSize(viewport->WorkSize);
    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                       ImGuiWindowFlags_NoSavedSettings |
                                       ImGuiWindowFlags_NoBringToFrontOnFocus;
    ImGui::Begin("##central_panel", nullptr, flags);
    ImGui::Image(reinterpret_cast<ImTextureID>(icon_->id), ImVec2(icon_size_, icon_size_));
    ImGui::TextUnformatted("Pelmor");
    ImGui::End();
  }

 private:
  TextureHandle icon_;
  float icon_size_;
};

}  // namespace

std::unique_ptr<ShellApp> make_app(const CreationContext& context) {
  ImGui::StyleColorsLight();
  return std::make_unique<PlaceholderApp>(context);
}

}  // namespace pelmor
