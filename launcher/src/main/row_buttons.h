// A row's button group, drawn right to left from the card's right edge: the
// buttons of row_actions.h for an idle row, a spinner alone for a busy one.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "main/app_state.h"
#include "main/layout.h"
#include "main/row_actions.h"
#include "platform/gui_context.h"

namespace pelmor {

// Draws the group into `area`; a click writes the button's action into
// `action`. `context` keeps frames coming while a spinner shows.
void draw_row_buttons(const std::optional<std::filesystem::path>& installed_path, const RowState& state,
                      std::optional<RowAction>& action, const std::optional<std::string>& newer, bool available,
                      RightToLeft& area, const GuiContext& context);

// The width and height the group takes.
ImVec2 row_buttons_size(const std::optional<std::filesystem::path>& installed_path, const RowState& state,
                        const std::optional<std::string>& newer, bool available);

}  // namespace pelmor
