/*
 * Passes APPS_PAGE_URL to open_url and returns its result.
 */
#include "main/web_page.h"

#include "main/build_settings.h"
#include "platform/url_opener.h"

namespace pelmor {

bool open_web_page() { return open_url(APPS_PAGE_URL); }

}  // namespace pelmor
