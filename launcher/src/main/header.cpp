#include "main/header.h"

#include <imgui.h>

#include <algorithm>

#include "main/buttons.h"
#include "main/feed_checks.h"
#include "main/look.h"
#include "main/spinner.h"

namespace pelmor {

namespace {
constexpr const char* CHECK_AGAIN = "Check again";
}  // namespace

void draw_header(bool checking, LauncherApp& app) {
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;

  ImGui::PushFont(app.fonts.title);
  const float title_height = ImGui::GetTextLineHeight();
  const float line_height = std::max(title_height, px(BUTTON_MIN_HEIGHT));
  ImGui::SetCursorScreenPos(ImVec2(start.x, start.y + (line_height - title_height) / 2));
  ImGui::TextUnformatted("Pelmor");
  ImGui::PopFont();

  RightToLeft area(start.x + width, start.y, line_height);
  draw_check_again(checking, app, area);

  // The line as one item, so the page goes on below it.
  ImGui::SetCursorScreenPos(start);
  ImGui::Dummy(ImVec2(width, line_height));
}

void draw_check_again(bool checking, LauncherApp& app, RightToLeft& area) {
  area.place(button_size(CHECK_AGAIN));
  if (checking) {
    ImGui::BeginDisabled();
    secondary_button(CHECK_AGAIN);
    ImGui::EndDisabled();
    area.place(ImVec2(spinner_size(), spinner_size()));
    spinner(app.context);
    return;
  }
  // The click shows from the next frame: this one keeps the `checking` the
  // update worked out before drawing.
  if (secondary_button(CHECK_AGAIN)) begin_user_check(app);
}

}  // namespace pelmor
