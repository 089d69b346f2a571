#include "main/keyboard.h"

#include <imgui_internal.h>

#include <optional>
#include <vector>

#include "main/tab_order.h"

namespace pelmor {

namespace {

struct TabStop {
  ImGuiID id = 0;
  ImRect rect;
  ImGuiWindow* window = nullptr;
  ImGuiID focus_scope = 0;
};

// Main thread only, like every ImGui call. The stops of one frame, read by
// the next one, and where the focused item was last drawn.
struct Keyboard {
  const ImGuiContext* context = nullptr;  // frame numbers restart with every context
  int frame = -1;
  std::vector<TabStop> stops;  // in drawing order

  const ImGuiContext* place_context = nullptr;
  ImGuiID place_id = 0;
  ImRect place;
};

Keyboard& keyboard() {
  static Keyboard instance;
  return instance;
}

bool return_pressed() {
  return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
         ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false);
}

TabBox box_of(const ImRect& r) { return TabBox{r.Min.x, r.Min.y, r.Max.x, r.Max.y}; }

// Where Tab starts: the focused item when it was a stop in the last frame,
// else the place where it was last drawn. From a focus that is not shown
// (after a click, or before any key) Tab starts at the first item, as later
// ImGui versions do; Shift+Tab still goes back from the focus.
TabStart tab_start(const Keyboard& k, const std::vector<const TabStop*>& stops, bool forward) {
  const ImGuiContext& g = *GImGui;
  if (g.NavId == 0 || (forward && g.NavDisableHighlight)) return std::monostate{};
  for (std::size_t i = 0; i < stops.size(); ++i) {
    if (stops[i]->id == g.NavId) return FromStop{i};
  }
  if (k.place_context == &g && k.place_id == g.NavId) return FromPlace{box_of(k.place)};
  return std::monostate{};
}

// Moves the focus to `stop` and shows it, as ImGui's own moves do, scrolling
// it into view.
void focus(const TabStop& stop) {
  ImGuiContext& g = *GImGui;
  g.NavWindow = stop.window;
  if (g.ActiveId != stop.id) ImGui::ClearActiveID();
  ImGui::SetNavID(stop.id, ImGuiNavLayer_Main, stop.focus_scope, ImGui::WindowRectAbsToRel(stop.window, stop.rect));
  ImGui::ScrollToRectEx(stop.window, stop.rect, ImGuiScrollFlags_KeepVisibleEdgeX | ImGuiScrollFlags_KeepVisibleEdgeY);
  g.NavDisableHighlight = false;
  g.NavDisableMouseHover = true;
}

// ImGui tabs in drawing order, from an item that it has to meet again in this
// frame; a right-to-left group is drawn from its right end, and a button that
// gave way to a spinner is never met. Its request is dropped and the move
// made here, in reading order over the last frame's stops.
void tab(bool forward) {
  ImGuiContext& g = *GImGui;
  ImGui::NavMoveRequestCancel();
  Keyboard& k = keyboard();
  if (g.NavWindow == nullptr || k.context != &g || k.frame != g.FrameCount - 1) return;

  std::vector<const TabStop*> stops;
  std::vector<TabBox> boxes;
  for (const TabStop& stop : k.stops) {
    if (stop.window->RootWindowForNav != g.NavWindow->RootWindowForNav) continue;
    stops.push_back(&stop);
    boxes.push_back(box_of(stop.rect));
  }
  const std::optional<std::size_t> next = next_tab_stop(boxes, tab_start(k, stops, forward), forward);
  if (next) focus(*stops[*next]);
}

}  // namespace

void enable_keyboard(ImGuiIO& io) { io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard; }

void keyboard_frame() {
  ImGuiContext& g = *GImGui;

  // Return presses what Space presses: the focused item, while its focus is
  // shown. The press lands in the next frame, when the item is drawn again.
  if (return_pressed() && g.NavId != 0 && g.ActiveId == 0 && !g.NavDisableHighlight) {
    ImGui::ActivateItem(g.NavId);
  }

  // This frame's Tab or Shift+Tab, as ImGui saw it (repeat, no Ctrl or Alt).
  const bool tabbing = g.NavMoveScoringItems && (g.NavMoveFlags & ImGuiNavMoveFlags_Tabbing) != 0 &&
                       (g.NavMoveFlags & ImGuiNavMoveFlags_FocusApi) == 0;
  if (tabbing) tab(g.NavTabbingDir >= 0);
}

void note_tab_stop() {
  ImGuiContext& g = *GImGui;
  Keyboard& k = keyboard();
  if (k.context != &g || k.frame != g.FrameCount) {
    k.context = &g;
    k.frame = g.FrameCount;
    k.stops.clear();
  }
  const ImGuiLastItemData& item = g.LastItemData;
  if (item.ID == 0) return;
  // Kept even while the item is disabled: Tab goes on from there.
  if (item.ID == g.NavId) {
    k.place_context = &g;
    k.place_id = item.ID;
    k.place = item.NavRect;
  }
  if ((item.InFlags & (ImGuiItemFlags_Disabled | ImGuiItemFlags_NoTabStop | ImGuiItemFlags_NoNav)) != 0) return;
  k.stops.push_back(TabStop{item.ID, item.NavRect, g.CurrentWindow, g.CurrentWindow->DC.NavFocusScopeIdCurrent});
}

}  // namespace pelmor
