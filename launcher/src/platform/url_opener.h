// Opens an address in the user's default browser, blocking until the system's
// opener has reported, never for as long as the browser runs. One
// implementation per OS.
#pragma once

#include <string>

namespace pelmor {

// True when the opener reported success.
bool open_url(const std::string& url);

}  // namespace pelmor
