#include "platform/window_thread.h"

namespace pelmor {

// No file step here waits for another process: nothing to bound.
void mark_window_thread() {}

}  // namespace pelmor
