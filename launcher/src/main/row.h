// One app card's content, left to right: the icon, the text column (name,
// description, status line and, while downloading, a progress bar) and the
// button group at the right edge, each centred in the row's height.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "main/app_state.h"
#include "main/fonts.h"
#include "main/row_actions.h"
#include "main/textures.h"
#include "platform/gui_context.h"

namespace pelmor {

inline constexpr float ICON_SIZE = 52.0f;           // points, square
inline constexpr float ICON_TEXT_GAP = 8.0f;        // points, on top of the usual item spacing
inline constexpr float PROGRESS_BAR_WIDTH = 200.0f;  // points

// Where and with what a row is drawn: the width of the card's content, the
// fonts, and the context that a spinner asks for frames through.
struct RowCanvas {
  float width = 0;
  const Fonts& fonts;
  const GuiContext& context;
};

// Draws the row at the cursor as one item of the row's full height. Its one
// effect besides drawing is a click's action written into `action`.
void draw_row(const TextureHandle& icon, const std::string& name, const std::string& description,
              const std::optional<std::filesystem::path>& installed_path, const RowState& state,
              const std::string& status_line, std::optional<RowAction>& action,
              const std::optional<std::string>& newer, bool available, const RowCanvas& canvas);

// The text column, top down at the cursor, its texts wrapped at `width`.
void draw_row_text(const std::string& name, const std::string& description, const RowState& state,
                   const std::string& status_line, const Fonts& fonts, float width);

// The height that draw_row_text takes with the same values.
float row_text_height(const std::string& name, const std::string& description, const RowState& state,
                      const std::string& status_line, const Fonts& fonts, float width);

}  // namespace pelmor
