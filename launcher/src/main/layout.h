// Right-to-left placement on one line, which ImGui's layout lacks: items are
// placed from a right edge leftwards, each centred in the line's height.
#pragma once

#include <imgui.h>

namespace pelmor {

class RightToLeft {
 public:
  RightToLeft(float right, float top, float height) : right_(right), top_(top), height_(height) {}

  // Moves the cursor to where the next item of `size` goes.
  void place(ImVec2 size) {
    const float x = right_ - size.x;
    ImGui::SetCursorScreenPos(ImVec2(x, top_ + (height_ - size.y) / 2));
    right_ = x - ImGui::GetStyle().ItemSpacing.x;
  }

 private:
  float right_, top_, height_;
};

}  // namespace pelmor
