// The launcher's built-in catalogue of apps, its named colours and the font
// files it tries for its text. Plain data, no UI headers.
#pragma once

#include <array>
#include <cstdint>

#include "install/catalog_entry.h"

namespace pelmor {

// The apps the window lists, in page order.
extern const std::array<CatalogEntry, 3> CATALOG;

// An opaque colour as eight-bit red, green and blue.
struct Rgb {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

inline constexpr Rgb TEXT_COLOUR{15, 23, 42};
inline constexpr Rgb SLATE{100, 116, 139};
inline constexpr Rgb RED{220, 38, 38};
inline constexpr Rgb ACCENT{79, 70, 229};
inline constexpr Rgb BORDER{226, 232, 240};
inline constexpr Rgb SELECTION_FILL{199, 210, 254};
inline constexpr Rgb PANEL{248, 250, 252};
inline constexpr Rgb WHITE{255, 255, 255};

// Tried in this order on every platform; paths missing on the running system
// simply fail to read.
inline constexpr std::array<const char*, 4> ARIAL_FONT_PATHS{
    "/System/Library/Fonts/Supplemental/Arial.ttf",
    "/Library/Fonts/Arial.ttf",
    "C:\\Windows\\Fonts\\arial.ttf",
    "/usr/share/fonts/truetype/msttcorefonts/Arial.ttf",
};

}  // namespace pelmor
