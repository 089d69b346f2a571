// The launcher's light look written into ImGui's style, and the colours of it
// that ImGui's style has no slot for.
#pragma once

#include <imgui.h>

#include "main/catalog.h"

namespace pelmor {

inline ImVec4 to_vec4(Rgb c) { return ImVec4(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, 1.0f); }
inline ImU32 to_u32(Rgb c) { return IM_COL32(c.r, c.g, c.b, 255); }

struct Look {
  ImVec4 hyperlink;
  ImVec4 panel_fill;
};

// ImGui's light colours with the launcher's overrides, every size scaled by
// `pixels_per_point`. ImGui keeps a single style and does not follow the
// system's light or dark setting, so the look holds whatever the system theme
// is.
Look apply_look(ImGuiStyle& style, float pixels_per_point);

// A size the page gives in points, in ImGui's pixels at the scale the look
// was applied with.
float px(float points);

}  // namespace pelmor
