#include "platform/url_opener.h"

#include "platform/process.h"

namespace pelmor {

// xdg-open hands the address to the desktop's default browser and exits;
// it does not wait for the browser.
bool open_url(const std::string& url) { return run_and_wait(Command{"xdg-open", {url}}) == 0; }

}  // namespace pelmor
