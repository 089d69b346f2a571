#include "main/page.h"

#include <imgui.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "main/catalog.h"
#include "main/header.h"
#include "main/icons.h"
#include "main/item_locator.h"
#include "main/launcher_notice.h"
#include "main/look.h"
#include "main/page_text.h"
#include "main/row.h"
#include "main/row_actions.h"
#include "main/row_values.h"
#include "main/status_line.h"

namespace pelmor {

namespace {

// A label that wraps at the panel's edge, noted as `name`. Its text may come
// from outside, so only as much of it is drawn as the draw list can hold.
void label(std::string_view text, Rgb colour, std::string_view name) {
  const std::string shown = shown_text(text);
  ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(colour));
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(shown.c_str(), shown.c_str() + shown.size());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  note_item(name);
}

// Exactly `height` below the last item: ImGui puts its item spacing after
// every item, which would otherwise come on top of the gap, once on each side.
void vertical_space(float height) {
  const float bottom = ImGui::GetItemRectMax().y;
  ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, bottom));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0.0f));
  ImGui::Dummy(ImVec2(0.0f, height));
  ImGui::PopStyleVar();
}

// One row's card, as wide as the panel: the content is drawn first, in front,
// and the white rounded card behind it once its height is known.
void draw_row_frame(LauncherApp& app, AppRow& row, std::optional<RowAction>& action) {
  const ImVec2 start = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  const float margin = px(CARD_MARGIN);

  const AppRelease* release = row_release(app.releases, row.entry.key);
  const bool available = build_available(release);
  const std::optional<std::string> newer =
      newer_version(release, row.installed_path, row.installed_version, available);
  // The versions in it come from the feed and from installed.json.
  const std::string status = shown_text(status_line(row.state, row.installed_path, row.installed_version, newer,
                                                    available, app.releases.has_value()));
  // This frame's own handle: the row keeps the texture for the run.
  const TextureHandle icon = row.icon.value_or(nullptr);

  ImDrawList* draw = ImGui::GetWindowDrawList();
  ImDrawListSplitter layers;
  layers.Split(draw, 2);
  layers.SetCurrentChannel(draw, 1);
  ImGui::SetCursorScreenPos(ImVec2(start.x + margin, start.y + margin));
  draw_row(icon, row.entry.name, row.entry.description, row.installed_path, row.state, status, action, newer,
           available, RowCanvas{width - 2 * margin, app.fonts, app.context});
  const ImVec2 end(start.x + width, ImGui::GetItemRectMax().y + margin);

  layers.SetCurrentChannel(draw, 0);
  draw->AddRectFilled(start, end, to_u32(WHITE), px(CARD_ROUNDING));
  draw->AddRect(start, end, to_u32(BORDER), px(CARD_ROUNDING), 0, px(CARD_STROKE));
  layers.Merge(draw);

  ImGui::SetCursorScreenPos(start);
  ImGui::Dummy(ImVec2(width, end.y - start.y));
  note_item("card");
}

}  // namespace

void draw_central_panel(bool checking, LauncherApp& app) {
  draw_header(checking, app);
  label(subtitle_text(checking, app.check_message), SLATE, "subtitle");
  if (const AppRelease* launcher = newer_launcher(app.releases)) {
    draw_launcher_notice(*launcher, app.look.hyperlink);
  }
  vertical_space(px(16));

  for (std::size_t index = 0; index < app.rows.size(); ++index) {
    AppRow& row = app.rows[index];
    if (!row.icon && app.textures) row.icon = upload_row_icon(*app.textures, row.entry);

    std::optional<RowAction> action;
    {
      ItemScope scope(row.entry.key);
      draw_row_frame(app, row, action);
    }
    if (action) carry_out_row_action(app, index, *action);
    vertical_space(px(10));
  }

  if (app.list_error) label(*app.list_error, RED, "list error");
  if (app.notice) label(app.notice->text, app.notice->is_error ? RED : SLATE, "notice");
}

}  // namespace pelmor
