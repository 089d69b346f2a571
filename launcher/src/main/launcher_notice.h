// The line that announces a newer launcher, with its "Download it" link to
// the maker's apps page.
#pragma once

#include <imgui.h>

#include "install/feed.h"

namespace pelmor {

// `launcher`: the feed's "launcher" entry, whose version is shown as the feed
// gives it. A click on the link opens the apps page and shows nothing either
// way.
void draw_launcher_notice(const AppRelease& launcher, ImVec4 link_colour);

}  // namespace pelmor
