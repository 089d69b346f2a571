// The maker's apps web page, opened in the user's default browser. UI-free.
#pragma once

namespace pelmor {

// Hands the page's address to the system's URL opener and waits until it has
// reported (not for the browser). True on success; callers only tell success
// from failure.
bool open_web_page();

}  // namespace pelmor
