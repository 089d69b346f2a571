#include "main/tab_order.h"

#include <algorithm>

namespace pelmor {

namespace {

// The start's place among the stops, when it is not a stop itself.
constexpr std::size_t PLACE = static_cast<std::size_t>(-1);

struct Entry {
  std::size_t index;  // into the stops, or PLACE
  TabBox box;
};

// Lines first: items whose boxes overlap in height share a line, whether
// they are centred on it or aligned to its top, whatever their heights. Along
// a line, by left edge; a place comes after the stops wholly to its left and
// before the others, so that Tab reaches what now stands where it stood,
// whether that is wider or narrower.
std::vector<Entry> reading_order(std::vector<Entry> entries) {
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.box.min_y < b.box.min_y; });
  const auto along_line = [](const Entry& a, const Entry& b) {
    if (a.index == PLACE) return a.box.min_x < b.box.max_x;
    if (b.index == PLACE) return a.box.max_x <= b.box.min_x;
    return a.box.min_x < b.box.min_x;
  };
  auto line = entries.begin();
  float line_bottom = 0;
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    if (it != line && it->box.min_y >= line_bottom) {
      std::stable_sort(line, it, along_line);
      line = it;
    }
    line_bottom = it == line ? it->box.max_y : std::max(line_bottom, it->box.max_y);
  }
  std::stable_sort(line, entries.end(), along_line);
  return entries;
}

}  // namespace

std::optional<std::size_t> next_tab_stop(const std::vector<TabBox>& stops, const TabStart& start, bool forward) {
  if (stops.empty()) return std::nullopt;
  std::vector<Entry> entries;
  entries.reserve(stops.size() + 1);
  for (std::size_t i = 0; i < stops.size(); ++i) entries.push_back({i, stops[i]});

  std::size_t from = PLACE;
  if (const auto* stop = std::get_if<FromStop>(&start); stop && stop->index < stops.size()) {
    from = stop->index;
  } else if (const auto* place = std::get_if<FromPlace>(&start)) {
    entries.push_back({PLACE, place->box});
  } else {
    const std::vector<Entry> order = reading_order(std::move(entries));
    return forward ? order.front().index : order.back().index;
  }

  const std::vector<Entry> order = reading_order(std::move(entries));
  const auto at = std::find_if(order.begin(), order.end(), [&](const Entry& e) { return e.index == from; });
  const std::size_t n = order.size();
  std::size_t position = static_cast<std::size_t>(at - order.begin());
  // Only the start can be the place, so one step always lands on a stop.
  position = forward ? (position + 1) % n : (position + n - 1) % n;
  return order[position].index;
}

}  // namespace pelmor
