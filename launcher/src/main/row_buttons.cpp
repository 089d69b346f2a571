/*
 * Draws a row's button group, or its spinner, into a right-to-left area. It also measures the same
 * group beforehand so the row can leave room for it. Both functions walk the same row_buttons
 * list, so the measured size matches what is drawn.
 */
#include "main/row_buttons.h"

#include <algorithm>

#include "main/buttons.h"
#include "main/spinner.h"

namespace pelmor {

namespace {
// Any state other than Idle shows the spinner in place of buttons.
bool busy(const RowState& state) { return !std::holds_alternative<Idle>(state); }
}  // namespace

void draw_row_buttons(const std::optional<std::filesystem::path>& installed_path, const RowState& state,
                      std::optional<RowAction>& action, const std::optional<std::string>& newer, bool available,
                      RightToLeft& area, const GuiContext& context) {
  if (busy(state)) {
    area.place(ImVec2(spinner_size(), spinner_size()));
    spinner(context);
    return;
  }
  for (const RowButton& button : row_buttons(installed_path, newer, available)) {
    area.place(button_size(button.label));
    const bool clicked = button.primary ? primary_button(button.label) : secondary_button(button.label);
    // The action is only recorded; the page carries it out after the card is drawn.
    if (clicked) action = button.action;
  }
}

ImVec2 row_buttons_size(const std::optional<std::filesystem::path>& installed_path, const RowState& state,
                        const std::optional<std::string>& newer, bool available) {
  if (busy(state)) return ImVec2(spinner_size(), spinner_size());
  ImVec2 size(0, 0);
  for (const RowButton& button : row_buttons(installed_path, newer, available)) {
    const ImVec2 one = button_size(button.label);
    // Spacing goes only between buttons. Widths 80 and 60 with spacing 8 give 148.
    if (size.x > 0) size.x += ImGui::GetStyle().ItemSpacing.x;
    size.x += one.x;
    size.y = std::max(size.y, one.y);
  }
  return size;
}

}  // namespace pelmor
