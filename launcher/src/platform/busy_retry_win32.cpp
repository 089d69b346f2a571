/*
 * Retries a Win32 file step with doubling pauses while it reports a busy error, until a deadline
 * fixed when the call starts. A mutex-guarded test seam can make the next attempts fail with a
 * chosen code without running the step, and can replace the time budget. A per-thread bound can
 * only shorten that budget, never lengthen it.
 */
#include "platform/busy_retry.h"

#include <windows.h>

#include <algorithm>
#include <mutex>
#include <optional>

namespace pelmor {
namespace {

constexpr std::chrono::milliseconds DEFAULT_BUDGET{10'000};
constexpr std::chrono::milliseconds FIRST_PAUSE{50};
constexpr std::chrono::milliseconds LONGEST_PAUSE{1'000};

struct Seam {
  std::mutex mutex;
  unsigned long error = 0;
  unsigned count = 0;
  std::chrono::milliseconds budget = DEFAULT_BUDGET;
};

Seam& seam() {
  static Seam s;
  return s;
}

// Set on the thread that runs the window, which must keep answering.
thread_local std::optional<std::chrono::milliseconds> thread_bound;

bool is_busy(unsigned long error) {
  return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ||
         error == ERROR_LOCK_VIOLATION;
}

unsigned long attempt(const std::function<unsigned long()>& step) {
  {
    std::lock_guard lock(seam().mutex);
    // An injected failure uses up one count and skips the step, so the retry loop treats the
    // injected code just like a real one.
    if (seam().count > 0) {
      --seam().count;
      return seam().error;
    }
  }
  return step();
}

}  // namespace

unsigned long retry_while_busy(const std::function<unsigned long()>& step) {
  std::chrono::milliseconds budget;
  {
    std::lock_guard lock(seam().mutex);
    budget = seam().budget;
  }
  if (thread_bound) budget = std::min(budget, *thread_bound);
  // The deadline covers the whole call, pauses included; the step still runs once even with a zero
  // budget.
  const auto deadline = std::chrono::steady_clock::now() + budget;
  auto pause = FIRST_PAUSE;
  for (;;) {
    const unsigned long result = attempt(step);
    if (!is_busy(result)) return result;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return result;
    // Sleep, not std::this_thread::sleep_for: under load the runtime's sleep
    // was seen coming back after about 3 ms (under Wine), which turned the
    // back-off into a busy loop.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(
        std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    ::Sleep(static_cast<DWORD>(wait.count()));
    // Pauses run 50, 100, 200, 400 and 800 ms, then stay at 1 s; the last one is cut short to end
    // at the deadline.
    pause = std::min(pause * 2, LONGEST_PAUSE);
  }
}

void limit_busy_retries_on_this_thread(std::chrono::milliseconds bound) { thread_bound = bound; }

void BusyRetryTesting::inject(unsigned long error, unsigned count) {
  std::lock_guard lock(seam().mutex);
  seam().error = error;
  seam().count = count;
}

unsigned BusyRetryTesting::injected_left() {
  std::lock_guard lock(seam().mutex);
  return seam().count;
}

void BusyRetryTesting::set_budget(std::chrono::milliseconds budget) {
  std::lock_guard lock(seam().mutex);
  seam().budget = budget;
}

void BusyRetryTesting::reset() {
  std::lock_guard lock(seam().mutex);
  seam().error = 0;
  seam().count = 0;
  seam().budget = DEFAULT_BUDGET;
}

}  // namespace pelmor
