// The launcher's application object: the state of app_state.h, set up with
// the window's fonts and look, updated and drawn once per frame.
#pragma once

#include <memory>

#include "main/app_state.h"
#include "main/fonts.h"
#include "main/look.h"
#include "main/textures.h"
#include "main/window_shell.h"
#include "platform/gui_context.h"

namespace pelmor {

class LauncherApp final : public ShellApp, public AppState {
 public:
  // The application creator. Sets up the fonts, the look and the state, finds
  // the installed apps and starts the first feed check, which shows neither
  // the checking state nor a "Checked just now" sentence. Needs a current
  // ImGui context whose font atlas is not yet built.
  static std::unique_ptr<LauncherApp> create(const CreationContext& creation,
                                             Services services = default_services());

  void update(const GuiContext& frame_context) override;

  Fonts fonts;
  Look look;
  std::shared_ptr<TextureUploader> textures;  // for the rows' icons

 private:
  LauncherApp(Fonts fonts, Look look, const CreationContext& creation, Services services);
};

}  // namespace pelmor
