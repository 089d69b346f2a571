/*
 * Sets up and drives the launcher window. create turns on keyboard navigation, loads the fonts,
 * applies the look, builds the app, fills its rows with the installed apps and starts the first
 * feed check. update runs once per frame: the keyboard step first, then the state update, then one
 * borderless panel over the main viewport's work area, whose contents draw_central_panel adds.
 */
#include "main/launcher_app.h"

#include <imgui.h>

#include <utility>

#include "main/catalog.h"
#include "main/feed_checks.h"
#include "main/frame_update.h"
#include "main/keyboard.h"
#include "main/page.h"
#include "platform/window_thread.h"

namespace pelmor {

std::unique_ptr<LauncherApp> LauncherApp::create(const CreationContext& creation, Services services) {
  // The creator and every frame run on this thread: from the fonts read here
  // to the record read and the programs started later, none of its steps may
  // sit out a busy file for long.
  mark_window_thread();
  ImGuiIO& io = ImGui::GetIO();
  enable_keyboard(io);
  Fonts fonts = load_fonts(*io.Fonts, ARIAL_FONT_PATHS, creation.pixels_per_point);
  io.FontDefault = fonts.body;
  Look look = apply_look(ImGui::GetStyle(), creation.pixels_per_point);
  // A plain new is used because the constructor is private, which std::make_unique cannot reach.
  std::unique_ptr<LauncherApp> app(new LauncherApp(fonts, look, creation, std::move(services)));
  app->services.find_installed(app->rows);
  start_check(*app);
  return app;
}

LauncherApp::LauncherApp(Fonts fonts, Look look, const CreationContext& creation, Services services)
    : AppState(creation.context, std::move(services)),
      fonts(fonts),
      look(look),
      textures(creation.textures) {}

void LauncherApp::update(const GuiContext& frame_context) {
  // Comes before any item is drawn, so Tab and Return act on the stops noted in the last frame.
  keyboard_frame();
  const bool checking = update_state(*this, frame_context);

  const ImGuiViewport* viewport = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(viewport->WorkPos);
  ImGui::SetNextWindowSize(viewport->WorkSize);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, to_vec4(PANEL));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(px(24), px(24)));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                     ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                     ImGuiWindowFlags_NoSavedSettings |
                                     ImGuiWindowFlags_NoBringToFrontOnFocus;
  const bool open = ImGui::Begin("central panel", nullptr, flags);
  // Begin reads these styles, so they are popped straight after it and do not reach the panel's
  // own widgets.
  ImGui::PopStyleVar(3);
  ImGui::PopStyleColor();
  if (open) draw_central_panel(checking, *this);
  // Called even when Begin returned false, since ImGui needs an End for every Begin.
  ImGui::End();
}

}  // namespace pelmor
