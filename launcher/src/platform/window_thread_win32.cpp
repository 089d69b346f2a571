/*
 * Passes the window thread's short wait to limit_busy_retries_on_this_thread for the thread that
 * calls mark_window_thread.
 */
#include "platform/busy_retry.h"
#include "platform/window_thread.h"

namespace pelmor {

void mark_window_thread() { limit_busy_retries_on_this_thread(WINDOW_THREAD_BUSY_WAIT); }

}  // namespace pelmor
