// A row's buttons and what their clicks do: open the installed app, open the
// maker's apps page, or start an install or update on a thread of its own.
// UI-free: the page draws the buttons and hands the click back here.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "main/app_state.h"
#include "platform/process.h"

namespace pelmor {

enum class RowAction { Open, About, Install };

struct RowButton {
  const char* label;
  bool primary;  // the accent-coloured style; otherwise the white one
  RowAction action;
  friend bool operator==(const RowButton& a, const RowButton& b) {
    return std::string_view(a.label) == b.label && a.primary == b.primary && a.action == b.action;
  }
};

// The buttons of an idle row, in drawing order: the first sits at the row's
// right edge, the next to its left. (A busy row shows a spinner instead.)
std::vector<RowButton> row_buttons(const std::optional<std::filesystem::path>& installed_path,
                                   const std::optional<std::string>& newer, bool available);

// How an installed program is started: an app bundle (extension exactly
// "app") through "open -a", anything else directly, without arguments.
Command open_command(const std::filesystem::path& installed_path);

// Carries out a click on row `index`, right after the row was drawn.
void carry_out_row_action(AppState& state, std::size_t index, RowAction action);

}  // namespace pelmor
