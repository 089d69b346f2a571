/*
 * Keeps, in one static map keyed by name, each noted widget's screen rectangle, disabled flag and
 * focus, stamped with the ImGui context and frame count at the time of noting. note_item builds
 * the key from the current scope prefix plus the label and overwrites any earlier entry of that
 * name. located_item returns an entry only when both stamps match the current ones. ItemScope
 * appends "name/" when built and cuts it off when destroyed, so scopes must end in reverse order.
 */
#include "main/item_locator.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <unordered_map>

namespace pelmor {

namespace {

struct Noted {
  LocatedItem rect;
  const ImGuiContext* context = nullptr;  // frame numbers restart with every context
  int frame = 0;
};

// Main thread only, like every ImGui call.
struct Registry {
  std::unordered_map<std::string, Noted> items;
  std::string scope;  // "a/b/" inside scopes a and b
};

Registry& registry() {
  static Registry instance;
  return instance;
}

}  // namespace

void note_item(std::string_view label) {
  Registry& r = registry();
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 max = ImGui::GetItemRectMax();
  std::string name = r.scope;
  name += label;
  const bool disabled = (ImGui::GetItemFlags() & ImGuiItemFlags_Disabled) != 0;
  // Two items noted under one name in a frame leave only the later one.
  r.items[std::move(name)] = Noted{{min.x, min.y, max.x, max.y, disabled, ImGui::IsItemFocused()},
                                   ImGui::GetCurrentContext(), ImGui::GetFrameCount()};
}

std::optional<LocatedItem> located_item(std::string_view name) {
  const Registry& r = registry();
  const auto it = r.items.find(std::string(name));
  // An item that was not drawn in this frame stays in the map but is not returned.
  if (it == r.items.end() || it->second.context != ImGui::GetCurrentContext() ||
      it->second.frame != ImGui::GetFrameCount()) {
    return std::nullopt;
  }
  return it->second.rect;
}

void forget_noted_items() { registry().items.clear(); }

ItemScope::ItemScope(std::string_view name) : previous_length_(registry().scope.size()) {
  ImGui::PushID(name.data(), name.data() + name.size());
  std::string& scope = registry().scope;
  scope += name;
  scope += '/';
}

ItemScope::~ItemScope() {
  registry().scope.resize(previous_length_);
  ImGui::PopID();
}

}  // namespace pelmor
