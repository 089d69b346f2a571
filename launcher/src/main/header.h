// The header line: the title and, at its right end, the "Check again"
// control.
#pragma once

#include "main/launcher_app.h"
#include "main/layout.h"

namespace pelmor {

void draw_header(bool checking, LauncherApp& app);

// The "Check again" button, disabled with a spinner to its left while a user
// check shows as running; a click starts a user check.
void draw_check_again(bool checking, LauncherApp& app, RightToLeft& area);

}  // namespace pelmor
