// The order in which Tab visits the page's items: reading order, left to
// right along a line and the lines top to bottom, whatever order the items
// were drawn in (a right-to-left group draws its rightmost item first).
// Plain geometry, no UI headers.
#pragma once

#include <cstddef>
#include <optional>
#include <variant>
#include <vector>

namespace pelmor {

// An item's box in screen coordinates, y growing downwards.
struct TabBox {
  float min_x = 0, min_y = 0, max_x = 0, max_y = 0;
};

// Tab starts from one of the stops, or from the place where the focused item
// stood before it went away or stopped taking input, or from nowhere.
struct FromStop {
  std::size_t index = 0;
};
struct FromPlace {
  TabBox box;
};
using TabStart = std::variant<std::monostate, FromStop, FromPlace>;

// The index into `stops` (in drawing order) that Tab (`forward`) or
// Shift+Tab reaches from `start`: the next stop in reading order, or the
// previous one, round again at either end; from nowhere the first or the
// last. None when there are no stops.
std::optional<std::size_t> next_tab_stop(const std::vector<TabBox>& stops, const TabStart& start, bool forward);

}  // namespace pelmor
