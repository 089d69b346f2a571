// The launcher's page as a screenshot shows it: the row cards and the buttons,
// found by their looks alone (accent fill for the primary buttons, a light
// border for the secondary ones), for the tests that click through the real
// program, the Linux one or the Windows one under Wine.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "screenshot.h"

namespace pelmor::page {

using shot::Box;

constexpr shot::Rgb ACCENT{79, 70, 229};
constexpr shot::Rgb BORDER{226, 232, 240};

// The catalogue's three rows.
constexpr std::size_t ROWS = 3;

// What one screenshot shows: the row cards, and the buttons by their looks.
struct Page {
  shot::Image image;
  std::vector<Box> cards;      // top to bottom
  std::vector<Box> primary;    // accent fill
  std::vector<Box> secondary;  // white with a light border
  std::optional<Box> check_again;

  explicit Page(shot::Image shot) : image(std::move(shot)) {
    if (image.empty()) return;
    const auto border = [](shot::Rgb c) { return shot::near(c, BORDER, 6); };
    const auto accent = [](shot::Rgb c) { return shot::near(c, ACCENT, 3); };
    for (const Box& b : shot::regions(image, accent)) {
      if (b.width() >= 30 && b.height() >= 20) primary.push_back(b);
    }
    for (const Box& b : shot::outlined(image, border, 16, 20)) {
      if (b.width() >= image.width / 2) {
        // Out to the rounded corners, which the edges leave out.
        cards.push_back({b.x0 - 10, b.y0, b.x1 + 10, b.y1});
      } else if (b.height() <= 60 && !accent(image.at(b.cx(), b.cy()))) {
        // (The primary buttons have the same outline round their fill.)
        secondary.push_back(b);
      }
    }
    const auto by_top = [](const Box& a, const Box& b) { return a.y0 < b.y0; };
    std::sort(cards.begin(), cards.end(), by_top);
    std::sort(primary.begin(), primary.end(), by_top);
    std::sort(secondary.begin(), secondary.end(), by_top);
    // The header's button: right half, above every card.
    for (const Box& b : secondary) {
      if (b.x0 >= image.width / 2 && (cards.empty() || b.y1 <= cards.front().y0)) {
        check_again = b;
        break;
      }
    }
  }

  bool has_rows() const { return cards.size() == ROWS && check_again.has_value(); }

  std::vector<Box> inside(const std::vector<Box>& boxes, std::size_t row) const {
    std::vector<Box> in;
    if (row >= cards.size()) return in;
    for (const Box& b : boxes) {
      if (cards[row].contains(b)) in.push_back(b);
    }
    return in;
  }
  // The row's primary button (Install or Open), when it shows exactly one.
  std::optional<Box> primary_of(std::size_t row) const {
    auto in = inside(primary, row);
    if (in.size() != 1) return std::nullopt;
    return in.front();
  }
  // The row's secondary button to the left of its primary one (Update).
  std::optional<Box> update_of(std::size_t row) const {
    const auto main = primary_of(row);
    if (!main) return std::nullopt;
    for (const Box& b : inside(secondary, row)) {
      if (b.x1 <= main->x0 && std::abs(b.cy() - main->cy()) <= 3 && main->x0 - b.x1 <= 40) return b;
    }
    return std::nullopt;
  }
  // Above the first card: the subtitle and the new-launcher line.
  Box below_header() const {
    if (!check_again || cards.empty()) return {};
    return {0, check_again->y1 + 1, image.width, cards.front().y0};
  }
  // The header line left of the check button, where the spinner turns.
  Box beside_check_again() const {
    if (!check_again) return {};
    return {image.width / 2, check_again->y0, check_again->x0 - 1, check_again->y1};
  }

  std::string describe() const {
    std::string text = std::to_string(image.width) + "x" + std::to_string(image.height) + "; cards";
    for (const Box& b : cards) text += " " + shot::describe(b);
    text += "; primary";
    for (const Box& b : primary) text += " " + shot::describe(b);
    text += "; secondary";
    for (const Box& b : secondary) text += " " + shot::describe(b);
    return text;
  }
};

}  // namespace pelmor::page
