// Keyboard use of the window, as in any desktop window: Tab and Shift+Tab
// move the focus through the buttons and links in reading order, Space or
// Return presses the focused one.
#pragma once

#include <imgui.h>

namespace pelmor {

// Turns on ImGui's keyboard navigation; once, before the first frame.
void enable_keyboard(ImGuiIO& io);

// Called at the start of every frame, before any item is drawn, to fill the
// gaps of ImGui 1.86: its Tab follows the order in which items are drawn,
// only ever goes back to the first item unless a text field is being edited,
// and moves nothing once the focused item is gone; and Return presses nothing
// (ImGui keeps it for text input).
void keyboard_frame();

// Makes the item just added a stop for Tab, unless it is disabled. Every
// widget helper that adds an item taking input calls it.
void note_tab_stop();

}  // namespace pelmor
