// A busy spinner: an arc turning with ImGui's clock. While one is drawn it
// keeps frames coming through the GUI context.
#pragma once

#include <string_view>

#include "platform/gui_context.h"

namespace pelmor {

// The spinner's side, the height of a framed widget.
float spinner_size();

// Draws a spinner at the cursor, notes it under `label` (item_locator.h) and
// while it is visible asks `context` for the next frame.
void spinner(const GuiContext& context, std::string_view label = "spinner");

}  // namespace pelmor
