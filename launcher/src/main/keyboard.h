// Keyboard use of the window, as in any desktop window: Tab and Shift+Tab
// move the focus through the buttons and links, Space or Return presses the
// focused one.
#pragma once

#include <imgui.h>

namespace pelmor {

// Turns on ImGui's keyboard navigation; once, before the first frame.
void enable_keyboard(ImGuiIO& io);

// Called at the start of every frame, before any item is drawn, to fill two
// gaps of ImGui 1.86: Tab only ever goes back to the first item unless a text
// field is being edited, and Return presses nothing (ImGui keeps it for text
// input).
void keyboard_frame();

// Between these, every item that takes input is reached by Tab; ImGui 1.86
// by itself tabs only to text fields.
void begin_tab_stops();
void end_tab_stops();

}  // namespace pelmor
