#include "main/look.h"

namespace pelmor {

namespace {
// Set once by the creator on the main thread, like ImGui's own style.
float pixels_per_point_ = 1.0f;
}  // namespace

float px(float points) { return points * pixels_per_point_; }

Look apply_look(ImGuiStyle& style, float pixels_per_point) {
  ImGui::StyleColorsLight(&style);
  ImVec4* colours = style.Colors;

  colours[ImGuiCol_Text] = to_vec4(TEXT_COLOUR);

  // Borders of the widgets that take no input: windows, child areas, frames,
  // separators.
  colours[ImGuiCol_Border] = to_vec4(BORDER);
  colours[ImGuiCol_Separator] = to_vec4(BORDER);
  style.WindowBorderSize = 1.0f;
  style.ChildBorderSize = 1.0f;
  style.PopupBorderSize = 1.0f;
  style.FrameBorderSize = 1.0f;

  style.FrameRounding = 8.0f;
  style.GrabRounding = 8.0f;
  style.ChildRounding = 8.0f;
  style.PopupRounding = 8.0f;  // menus
  style.WindowRounding = 8.0f;

  // Selection fill; ImGui fills progress bars with the histogram colour.
  for (ImGuiCol slot : {ImGuiCol_TextSelectedBg, ImGuiCol_Header, ImGuiCol_HeaderHovered,
                        ImGuiCol_HeaderActive, ImGuiCol_PlotHistogram, ImGuiCol_PlotHistogramHovered}) {
    colours[slot] = to_vec4(SELECTION_FILL);
  }
  // Selection stroke.
  for (ImGuiCol slot : {ImGuiCol_NavHighlight, ImGuiCol_CheckMark, ImGuiCol_DragDropTarget}) {
    colours[slot] = to_vec4(ACCENT);
  }

  colours[ImGuiCol_WindowBg] = to_vec4(WHITE);

  // Paddings, spacings and radii; border widths stay one pixel.
  style.ScaleAllSizes(pixels_per_point);
  pixels_per_point_ = pixels_per_point;

  // Tooltips appear at once: ImGui has no tooltip delay or grace time and
  // shows a tooltip in the frame that asks for it, moving pointer or not.

  return Look{.hyperlink = to_vec4(ACCENT), .panel_fill = to_vec4(PANEL)};
}

}  // namespace pelmor
