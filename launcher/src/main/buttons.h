// The window's two button styles. Each adds one button at the cursor, notes
// it under its label (item_locator.h) and as a stop for Tab (keyboard.h), and
// returns true in the frame of a click.
#pragma once

#include <imgui.h>

namespace pelmor {

inline constexpr float BUTTON_MIN_HEIGHT = 32.0f;  // points

// The size either style gives a button with this label.
ImVec2 button_size(const char* label);

// White text on the accent colour.
bool primary_button(const char* label);

// The style's text on white, with a thin border.
bool secondary_button(const char* label);

}  // namespace pelmor
