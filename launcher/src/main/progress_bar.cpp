#include "main/progress_bar.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "main/catalog.h"
#include "main/look.h"

namespace pelmor {

void progress_bar(float fraction, float width) {
  const float height = ImGui::GetFrameHeight();
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(width, height));
  if (!ImGui::IsItemVisible()) return;

  const ImRect bar(origin, ImVec2(origin.x + width, origin.y + height));
  const float rounding = std::round(height / 2);
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->AddRectFilled(bar.Min, bar.Max, to_u32(WHITE), rounding);

  const float filled = width * std::clamp(fraction, 0.0f, 1.0f);
  if (filled >= height) {
    // Long enough for a pill of its own: rounded at the leading end too.
    draw->AddRectFilled(bar.Min, ImVec2(bar.Min.x + filled, bar.Max.y), to_u32(SELECTION_FILL), rounding);
  } else if (filled > 0) {
    // Shorter than the rounded end: the part of the track's shape it covers.
    ImGui::RenderRectFilledRangeH(draw, bar, to_u32(SELECTION_FILL), 0.0f, filled / width, rounding);
  }
}

}  // namespace pelmor
