// A download's progress bar: fully rounded, filled from the left in the
// selection colour on a white track, without text and not animated. (ImGui's
// own bar writes a percentage and uses the frame rounding.)
#pragma once

namespace pelmor {

// Adds a bar `width` pixels wide and a framed widget high at the cursor,
// filled to `fraction` (0 to 1).
void progress_bar(float fraction, float width);

}  // namespace pelmor
