/*
 * Lays out one app card's content. It measures the button group and the text column before
 * anything is drawn, so that the row's height is the tallest of the icon, the text and the
 * buttons. It then places each part centred vertically in that height. draw_row_text and
 * row_text_height must stay in step, since the measured height decides where the text starts.
 */
#include "main/row.h"

#include <imgui.h>

#include <algorithm>

#include "main/catalog.h"
#include "main/item_locator.h"
#include "main/layout.h"
#include "main/look.h"
#include "main/progress_bar.h"
#include "main/row_buttons.h"
#include "main/status_line.h"

namespace pelmor {

namespace {

// ImGui's strong text: the label's font, in black.
constexpr Rgb STRONG_TEXT{0, 0, 0};

void text(const std::string& value, ImFont* font, Rgb colour) {
  ImGui::PushFont(font);
  ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(colour));
  ImGui::TextUnformatted(value.c_str(), value.c_str() + value.size());
  ImGui::PopStyleColor();
  ImGui::PopFont();
}

float text_height(const std::string& value, ImFont* font, float width) {
  ImGui::PushFont(font);
  // With a positive wrap width this is the height of the wrapped text, the same wrapping
  // TextUnformatted does at that width.
  const float height = ImGui::CalcTextSize(value.c_str(), value.c_str() + value.size(), false, width).y;
  ImGui::PopFont();
  return height;
}

// The icon scaled into its square box with its aspect ratio kept, centred.
void draw_icon(const TextureHandle& icon, float side) {
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(side, side));
  // The box is reserved even without a usable icon, so the text column lines up the same way on
  // every row.
  if (!icon || icon->width == 0 || icon->height == 0) return;
  // The smaller ratio fits the longer side. A 128×64 icon in a 52 box scales by 0.406 to 52×26 and
  // sits 13 down.
  const float scale = std::min(side / static_cast<float>(icon->width), side / static_cast<float>(icon->height));
  const ImVec2 size(static_cast<float>(icon->width) * scale, static_cast<float>(icon->height) * scale);
  const ImVec2 min(origin.x + (side - size.x) / 2, origin.y + (side - size.y) / 2);
  ImGui::GetWindowDrawList()->AddImage(reinterpret_cast<ImTextureID>(icon->id), min,
                                       ImVec2(min.x + size.x, min.y + size.y));
}

}  // namespace

void draw_row_text(const std::string& name, const std::string& description, const RowState& state,
                   const std::string& status_line, const Fonts& fonts, float width) {
  // ImGui wraps at a position in window coordinates.
  const float wrap_x = ImGui::GetCursorScreenPos().x + width - ImGui::GetWindowPos().x + ImGui::GetScrollX();
  ImGui::BeginGroup();
  ImGui::PushTextWrapPos(wrap_x);
  text(name, fonts.row_name, STRONG_TEXT);
  text(description, fonts.body, SLATE);
  text(status_line, fonts.small, SLATE);
  ImGui::PopTextWrapPos();
  // The progress bar shows only while the row is Downloading, as row_text_height assumes.
  if (const auto* download = std::get_if<Downloading>(&state)) {
    progress_bar(progress_fraction(download->done, download->total), px(PROGRESS_BAR_WIDTH));
    note_item("progress bar");
  }
  ImGui::EndGroup();
}

float row_text_height(const std::string& name, const std::string& description, const RowState& state,
                      const std::string& status_line, const Fonts& fonts, float width) {
  const float spacing = ImGui::GetStyle().ItemSpacing.y;
  // One item spacing between each pair of texts, as ImGui adds between the three text items. Each
  // text is measured with the font and width it is drawn with.
  float height = text_height(name, fonts.row_name, width) + spacing + text_height(description, fonts.body, width) +
                 spacing + text_height(status_line, fonts.small, width);
  if (std::holds_alternative<Downloading>(state)) height += spacing + ImGui::GetFrameHeight();
  return height;
}

void draw_row(const TextureHandle& icon, const std::string& name, const std::string& description,
              const std::optional<std::filesystem::path>& installed_path, const RowState& state,
              const std::string& status_line, std::optional<RowAction>& action,
              const std::optional<std::string>& newer, bool available, const RowCanvas& canvas) {
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float icon_side = px(ICON_SIZE);
  const float text_x = origin.x + icon_side + style.ItemSpacing.x + px(ICON_TEXT_GAP);
  // The buttons are measured first because their width decides how far the text may reach.
  const ImVec2 buttons = row_buttons_size(installed_path, state, newer, available);
  // The text wraps short of the buttons, so a narrow window never draws one
  // over the other.
  const float text_width =
      std::max(1.0f, origin.x + canvas.width - buttons.x - style.ItemSpacing.x - text_x);
  // The text width is kept at one pixel or more, which keeps the measurement wrapped even when the
  // card is very narrow.
  const float text_height = row_text_height(name, description, state, status_line, canvas.fonts, text_width);
  const float height = std::max({icon_side, text_height, buttons.y});

  // Vertical centring. In a row 80 high, the 52-point icon starts (80 − 52) / 2 = 14 below the
  // top.
  ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + (height - icon_side) / 2));
  draw_icon(icon, icon_side);

  ImGui::SetCursorScreenPos(ImVec2(text_x, origin.y + (height - text_height) / 2));
  draw_row_text(name, description, state, status_line, canvas.fonts, text_width);

  // The buttons are placed inward from the content's right edge, within the row's full height.
  RightToLeft area(origin.x + canvas.width, origin.y, height);
  draw_row_buttons(installed_path, state, action, newer, available, area, canvas.context);

  // The row as one item, so the card ends below it.
  ImGui::SetCursorScreenPos(origin);
  // A Dummy over the whole row makes the last item span it. draw_row_frame reads that item's
  // bottom to size the card.
  ImGui::Dummy(ImVec2(canvas.width, height));
}

}  // namespace pelmor
