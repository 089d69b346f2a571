// The thread that runs the window must keep answering. Where file steps wait
// out another process that holds a file for a moment (a virus scanner, an
// indexer, a program that opened the record), a step on that thread tries
// again only briefly and then reports its failure; the workers' steps keep
// the long wait. One implementation per OS.
#pragma once

#include <chrono>

namespace pelmor {

// The longest a step on the window thread waits out a busy file: well within
// the time after which Windows marks a window "Not Responding".
inline constexpr std::chrono::milliseconds WINDOW_THREAD_BUSY_WAIT{200};

// Marks the calling thread as the one that runs the window, for the rest of
// its life. Nothing to do where no file step waits (POSIX).
void mark_window_thread();

}  // namespace pelmor
