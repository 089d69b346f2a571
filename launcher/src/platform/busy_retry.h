// One retry for Win32 file steps that another process briefly blocks: a
// virus scanner or indexer holding a new or renamed file, a reader of the
// record, a just-written installer. Windows only.
#pragma once

#include <chrono>
#include <functional>

namespace pelmor {

// Runs `step`, which returns 0 on success or the Win32 error code, again and
// again while it fails with access denied (5), a sharing violation (32) or a
// lock violation (33), with growing pauses, until about 10 s have passed.
// Any other result ends it at once. Returns the last result.
unsigned long retry_while_busy(const std::function<unsigned long()>& step);

// From now on, steps run on the calling thread are retried for at most
// `bound` (or the process-wide bound, when that is shorter). Other threads
// keep theirs.
void limit_busy_retries_on_this_thread(std::chrono::milliseconds bound);

// Windows itself rarely shows these errors under test (Wine has no virus
// scanner), so tests inject them: the next `count` attempts of retried steps
// fail with `error` without running. `budget` replaces the 10 s bound, on
// every thread.
struct BusyRetryTesting {
  static void inject(unsigned long error, unsigned count);
  static unsigned injected_left();
  static void set_budget(std::chrono::milliseconds budget);
  static void reset();
};

}  // namespace pelmor
