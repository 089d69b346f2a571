// Where the page's own widgets were drawn in the latest frame, by name. The
// widget helpers note every item they add; the name of an item inside an
// ItemScope is the scope names and the label joined with "/" (for example
// "word/Open"). Lets tests and tools find an item without reading draw lists.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pelmor {

struct LocatedItem {
  float min_x = 0, min_y = 0, max_x = 0, max_y = 0;  // screen coordinates
  bool disabled = false;                             // added between BeginDisabled and EndDisabled
  bool focused = false;                              // holds the keyboard focus
  float centre_x() const { return (min_x + max_x) / 2; }
  float centre_y() const { return (min_y + max_y) / 2; }
};

// Notes the last item ImGui added under `label` in the current scope.
void note_item(std::string_view label);

// The item, when it was drawn in the latest frame that has begun.
std::optional<LocatedItem> located_item(std::string_view name);

// Forgets every noted item. For a context that is about to be destroyed: a
// later one may come at the same address and count the same frames.
void forget_noted_items();

// Pushes `name` onto ImGui's ID stack and onto the names of noted items, for
// its lifetime.
class ItemScope {
 public:
  explicit ItemScope(std::string_view name);
  ~ItemScope();
  ItemScope(const ItemScope&) = delete;
  ItemScope& operator=(const ItemScope&) = delete;

 private:
  std::size_t previous_length_;
};

}  // namespace pelmor
