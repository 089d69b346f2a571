// Reading order over item boxes, whatever order they were drawn in: the
// lines that centred items of different heights share, and a start at the
// place of an item that is gone, with a narrower or wider one in its stead.
#include "main/tab_order.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace pelmor {
namespace {

// On a line 32 high at `top`: a box from x0 to x1, as high as the line.
TabBox on_line(float top, float x0, float x1) { return {x0, top, x1, top + 32}; }

struct Case {
  std::string what;
  std::vector<TabBox> stops;  // in drawing order
  TabStart start;
  bool forward;
  std::optional<std::size_t> reached;
};

TEST(TabOrder, ReadingOrderWhateverTheDrawingOrder) {
  // Drawn from the right end: Open (0), then Update (1) to its left; then a
  // line below with one button (2).
  const std::vector<TabBox> row = {on_line(0, 300, 360), on_line(0, 220, 290), on_line(50, 300, 360)};
  // A button (0), then a short link (1) centred on the same line to its left,
  // and a line below (2).
  const std::vector<TabBox> centred = {on_line(0, 110, 170), {0, 10, 100, 22}, on_line(40, 0, 100)};
  // A button (0), then a short link (1) on the same line to its right, at
  // the line's top.
  const std::vector<TabBox> top_aligned = {on_line(0, 0, 100), {110, 0, 170, 13}, on_line(40, 0, 100)};

  const std::vector<Case> cases = {
      {"left to right along the line", row, FromStop{1}, true, 0},
      {"then down", row, FromStop{0}, true, 2},
      {"Shift+Tab back up to the right end", row, FromStop{2}, false, 0},
      {"round again from the last", row, FromStop{2}, true, 1},
      {"from nowhere, the first in reading order", row, std::monostate{}, true, 1},
      {"from nowhere backwards, the last", row, std::monostate{}, false, 2},
      {"a shorter item centred on the line shares it", centred, FromStop{1}, true, 0},
      {"and the next line comes after the line", centred, FromStop{0}, true, 2},
      {"so does one at the line's top", top_aligned, FromStop{0}, true, 1},
      {"from which Tab goes down", top_aligned, FromStop{1}, true, 2},
      {"the place of a gone item, to the one after it", row, FromPlace{on_line(0, 370, 420)}, true, 2},
      {"the place of a gone item, back to the one before it", row, FromPlace{on_line(0, 370, 420)}, false, 0},
      {"a narrower item where it stood is reached first", {on_line(0, 0, 40), on_line(0, 70, 100)},
       FromPlace{on_line(0, 50, 100)}, true, 1},
      {"so is a wider one", {on_line(0, 0, 40), on_line(0, 50, 100)}, FromPlace{on_line(0, 70, 100)}, true, 1},
      {"Shift+Tab from the place skips what stands there", {on_line(0, 0, 40), on_line(0, 50, 100)},
       FromPlace{on_line(0, 70, 100)}, false, 0},
      {"a place below the last line goes round to the first", row, FromPlace{on_line(100, 0, 50)}, true, 1},
      {"no stops", {}, FromPlace{on_line(0, 0, 50)}, true, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(next_tab_stop(c.stops, c.start, c.forward), c.reached) << c.what;
  }
}

}  // namespace
}  // namespace pelmor
