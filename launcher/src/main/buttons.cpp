#include "main/buttons.h"

#include <algorithm>

#include "main/catalog.h"
#include "main/item_locator.h"
#include "main/keyboard.h"
#include "main/look.h"

namespace pelmor {

namespace {

// ImGui keys the fill to the button's state; the fill is the style's colour
// in every state, a touch darker under the pointer and while pressed.
ImVec4 darker(ImVec4 c, float amount) {
  return ImVec4(c.x * (1 - amount), c.y * (1 - amount), c.z * (1 - amount), c.w);
}

void push_fill(Rgb fill) {
  const ImVec4 base = to_vec4(fill);
  ImGui::PushStyleColor(ImGuiCol_Button, base);
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, darker(base, 0.06f));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, darker(base, 0.12f));
}

bool framed_button(const char* label) {
  const bool clicked = ImGui::Button(label, button_size(label));
  note_item(label);
  note_tab_stop();
  return clicked;
}

}  // namespace

ImVec2 button_size(const char* label) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImVec2 text = ImGui::CalcTextSize(label, nullptr, true);
  return ImVec2(text.x + style.FramePadding.x * 2,
                std::max(px(BUTTON_MIN_HEIGHT), text.y + style.FramePadding.y * 2));
}

bool primary_button(const char* label) {
  push_fill(ACCENT);
  ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(WHITE));
  // The style's border is for widgets that take no input; an interactive
  // button keeps the default, no stroke.
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
  const bool clicked = framed_button(label);
  ImGui::PopStyleVar();
  ImGui::PopStyleColor(4);
  return clicked;
}

bool secondary_button(const char* label) {
  push_fill(WHITE);
  ImGui::PushStyleColor(ImGuiCol_Border, to_vec4(BORDER));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, px(1.0f));
  const bool clicked = framed_button(label);
  ImGui::PopStyleVar();
  ImGui::PopStyleColor(4);
  return clicked;
}

}  // namespace pelmor
