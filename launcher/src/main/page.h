// The page inside the central panel, top to bottom: header, subtitle, the
// app rows, the list error and the notice.
#pragma once

#include "main/launcher_app.h"

namespace pelmor {

// `checking`: this frame's flag from the check timing rule.
void draw_central_panel(bool checking, LauncherApp& app);

}  // namespace pelmor
