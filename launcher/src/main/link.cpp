#include "main/link.h"

#include <imgui_internal.h>

#include "main/item_locator.h"
#include "main/keyboard.h"

namespace pelmor {

bool link(const char* label, ImVec4 colour) {
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const ImVec2 size = ImGui::CalcTextSize(label, nullptr, true);
  const bool clicked = ImGui::InvisibleButton(label, size);
  note_item(label);
  note_tab_stop();

  const bool hovered = ImGui::IsItemHovered();
  // A click leaves ImGui's focus on the item; only keyboard navigation shows
  // it, so only then does focus underline.
  const bool focused = ImGui::IsItemFocused() && !GImGui->NavDisableHighlight;
  if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);

  ImDrawList* draw = ImGui::GetWindowDrawList();
  const ImU32 col = ImGui::ColorConvertFloat4ToU32(colour);
  draw->AddText(origin, col, label, ImGui::FindRenderedTextEnd(label));
  if (hovered || focused) {
    const float y = origin.y + size.y - 1.0f;
    draw->AddLine(ImVec2(origin.x, y), ImVec2(origin.x + size.x, y), col, 1.0f);
  }
  return clicked;
}

}  // namespace pelmor
