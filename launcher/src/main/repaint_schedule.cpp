#include "main/repaint_schedule.h"

#include <utility>

namespace pelmor {

RepaintSchedule::RepaintSchedule(std::function<void()> wake) : wake_(std::move(wake)) {}

void RepaintSchedule::request_repaint() {
  std::lock_guard lock(mutex_);
  if (closed_) return;
  pending_now_ = true;
  wake_locked();
}

void RepaintSchedule::request_repaint_after(std::chrono::nanoseconds delay) {
  if (delay <= std::chrono::nanoseconds::zero()) {
    request_repaint();
    return;
  }
  const auto now = Clock::now();
  // A delay beyond the clock's range means "never" in practice: saturate
  // rather than overflow.
  const auto room = Clock::time_point::max() - now;
  const auto at = delay >= room ? Clock::time_point::max()
                                : now + std::chrono::duration_cast<Clock::duration>(delay);
  std::lock_guard lock(mutex_);
  if (closed_) return;
  if (deadline_ && *deadline_ <= at) return;
  deadline_ = at;
  // The loop may be sleeping past the new deadline; let it work out its
  // sleep again.
  wake_locked();
}

void RepaintSchedule::wake_locked() {
  // Waking is only needed while the loop sleeps; a request made during a
  // frame is seen by the next begin_sleep. The lock is held so that close()
  // cannot run between the check and the call.
  if (!sleeping_ || woken_) return;
  woken_ = true;
  if (wake_) wake_();
}

RepaintSchedule::Sleep RepaintSchedule::begin_sleep(Clock::time_point now) {
  std::lock_guard lock(mutex_);
  if (pending_now_ || (deadline_ && *deadline_ <= now)) return Sleep{.now = true, .until = {}};
  sleeping_ = true;
  woken_ = false;
  return Sleep{.now = false, .until = deadline_};
}

void RepaintSchedule::wake_up() {
  std::lock_guard lock(mutex_);
  sleeping_ = false;
}

void RepaintSchedule::frame_started(Clock::time_point now) {
  std::lock_guard lock(mutex_);
  pending_now_ = false;
  if (deadline_ && *deadline_ <= now) deadline_.reset();
}

void RepaintSchedule::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  sleeping_ = false;
  wake_ = nullptr;
}

}  // namespace pelmor
