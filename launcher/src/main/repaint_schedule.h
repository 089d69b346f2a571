// Repaint requests from any thread, gathered for the window's event loop: one
// flag for "as soon as possible" and the earliest requested deadline. The
// loop asks before it sleeps how long it may sleep, and a request that comes
// in while it sleeps wakes it.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

#include "platform/gui_context.h"

namespace pelmor {

class RepaintSchedule final : public RepaintTarget {
 public:
  using Clock = std::chrono::steady_clock;

  // `wake` interrupts the loop's sleep; it must be callable from any thread.
  explicit RepaintSchedule(std::function<void()> wake);

  void request_repaint() override;
  void request_repaint_after(std::chrono::nanoseconds delay) override;

  // How long the loop may sleep. `now` is true when a repaint is already due
  // (the loop must not sleep); else the loop sleeps until `until`, or until an
  // event when `until` is none.
  struct Sleep {
    bool now = false;
    std::optional<Clock::time_point> until;
  };

  // Called by the loop right before it sleeps: from here until wake_up(),
  // every request calls `wake` (once per sleep).
  Sleep begin_sleep(Clock::time_point now);
  void wake_up();

  // Called by the loop when it starts a frame: the frame serves the pending
  // "as soon as possible" request and every deadline that has passed.
  void frame_started(Clock::time_point now);

  // The window is gone: `wake` is never called again and requests are dropped.
  void close();

 private:
  void wake_locked();

  std::mutex mutex_;
  std::function<void()> wake_;
  bool pending_now_ = false;
  std::optional<Clock::time_point> deadline_;
  bool sleeping_ = false;
  bool woken_ = false;
  bool closed_ = false;
};

}  // namespace pelmor
