#include "main/page.h"

#include <imgui.h>

#include <string_view>
#include <variant>

#include "main/catalog.h"
#include "main/header.h"
#include "main/item_locator.h"
#include "main/look.h"
#include "main/page_text.h"

namespace pelmor {

namespace {

// A label that wraps at the panel's edge.
void label(std::string_view text, Rgb colour) {
  ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(colour));
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
}

void vertical_space(float height) { ImGui::Dummy(ImVec2(0.0f, height)); }

// Stands in for the row's card until the cards are drawn.
std::string_view row_status(const AppRow& row) {
  if (std::holds_alternative<Downloading>(row.state)) return "Downloading";
  if (std::holds_alternative<Installing>(row.state)) return "Installing";
  return row.installed_path ? "On this computer." : "Not installed.";
}

void draw_row_line(const AppRow& row) {
  ImGui::TextUnformatted(row.entry.name.c_str());
  note_item("name");
  ImGui::SameLine();
  label(row_status(row), SLATE);
}

}  // namespace

void draw_central_panel(bool checking, LauncherApp& app) {
  draw_header(checking, app);
  label(subtitle_text(checking, app.check_message), SLATE);
  vertical_space(px(16));

  for (const AppRow& row : app.rows) {
    ItemScope scope(row.entry.key);
    draw_row_line(row);
    vertical_space(px(10));
  }

  if (app.list_error) label(*app.list_error, RED);
  if (app.notice) label(app.notice->text, app.notice->is_error ? RED : SLATE);
}

}  // namespace pelmor
