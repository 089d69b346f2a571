#include "main/keyboard.h"

#include <imgui_internal.h>

namespace pelmor {

namespace {

bool return_pressed() {
  return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
         ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false);
}

}  // namespace

void enable_keyboard(ImGuiIO& io) { io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard; }

void keyboard_frame() {
  ImGuiContext& g = *GImGui;

  // This frame's Tab request is scored while the items are drawn, so a
  // direction set now still counts. From a focus that is shown, Tab goes on
  // to the next item; with none shown it starts at the first, as later ImGui
  // versions do.
  const bool tabbing = g.NavMoveScoringItems && (g.NavMoveFlags & ImGuiNavMoveFlags_Tabbing) != 0;
  if (tabbing) {
    if (g.NavTabbingDir == 0 && g.NavId != 0 && !g.NavDisableHighlight) g.NavTabbingDir = +1;
    // The focus that Tab moves is shown, so the user sees where it went.
    g.NavDisableHighlight = false;
    g.NavDisableMouseHover = true;
  }

  // Return presses what Space presses: the focused item, while its focus is
  // shown. The press lands in the next frame, when the item is drawn again.
  if (return_pressed() && g.NavId != 0 && g.ActiveId == 0 && !g.NavDisableHighlight) {
    ImGui::ActivateItem(g.NavId);
  }
}

void begin_tab_stops() { ImGui::PushItemFlag(ImGuiItemFlags_Inputable, true); }

void end_tab_stops() { ImGui::PopItemFlag(); }

}  // namespace pelmor
