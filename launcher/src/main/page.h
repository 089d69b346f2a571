// The page inside the central panel, top to bottom: header, subtitle, the
// launcher notice when a newer launcher is out, one card per app row (each
// row's click carried out right after its card), the list error and the
// notice.
#pragma once

#include "main/launcher_app.h"

namespace pelmor {

inline constexpr float CARD_MARGIN = 14.0f;   // points, inside the card's border
inline constexpr float CARD_ROUNDING = 8.0f;  // points
inline constexpr float CARD_STROKE = 1.0f;    // points

// `checking`: this frame's flag from the check timing rule.
void draw_central_panel(bool checking, LauncherApp& app);

}  // namespace pelmor
