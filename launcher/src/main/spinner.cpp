#include "main/spinner.h"

#include <imgui.h>

#include <chrono>
#include <cmath>

#include "main/item_locator.h"
#include "main/look.h"

namespace pelmor {

namespace {
// About sixty frames a second while a spinner shows, without busy-looping a
// display that does not wait for vertical sync.
constexpr std::chrono::milliseconds SPIN_FRAME{16};
}  // namespace

float spinner_size() { return ImGui::GetFrameHeight(); }

void spinner(const GuiContext& context, std::string_view label) {
  const float size = spinner_size();
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(size, size));
  note_item(label);

  if (ImGui::IsItemVisible()) {
    constexpr float TAU = 6.28318530718f;
    const float time = static_cast<float>(ImGui::GetTime());
    const float start = time * TAU;
    const float end = start + TAU * (240.0f / 360.0f) * std::sin(time);
    const ImVec2 centre(origin.x + size / 2, origin.y + size / 2);
    const float radius = size / 2 - px(2);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->PathArcTo(centre, radius, start, end, 20);
    draw->PathStroke(ImGui::GetColorU32(ImGuiCol_Text), 0, px(3));
    context.request_repaint_after(SPIN_FRAME);
  }
}

}  // namespace pelmor
