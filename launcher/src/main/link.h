// A text link, which ImGui lacks: the label in the link colour, underlined
// while the pointer is over it or it has the keyboard focus, with a pointing
// hand under the pointer.
#pragma once

#include <imgui.h>

namespace pelmor {

// Adds the link at the cursor, notes it under its label (item_locator.h) and
// as a stop for Tab (keyboard.h), and returns true in the frame of a click.
bool link(const char* label, ImVec4 colour);

}  // namespace pelmor
