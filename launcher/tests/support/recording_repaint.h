// A repaint target for tests: counts the immediate repaint requests, keeps
// the delayed ones, and lets a test wait for them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/gui_context.h"

namespace pelmor::test {

class RecordingRepaintTarget : public RepaintTarget {
 public:
  void request_repaint() override {
    {
      std::lock_guard lock(mutex_);
      ++immediate_;
    }
    changed_.notify_all();
  }
  void request_repaint_after(std::chrono::nanoseconds delay) override {
    {
      std::lock_guard lock(mutex_);
      delayed_.push_back(delay);
    }
    changed_.notify_all();
  }

  std::size_t immediate_count() const {
    std::lock_guard lock(mutex_);
    return immediate_;
  }
  std::vector<std::chrono::nanoseconds> delayed() const {
    std::lock_guard lock(mutex_);
    return delayed_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    immediate_ = 0;
    delayed_.clear();
  }
  // Waits until at least `count` immediate requests have come; false on time-out.
  bool wait_for_immediate(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return immediate_ >= count; });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::size_t immediate_ = 0;
  std::vector<std::chrono::nanoseconds> delayed_;
};

// A context handle whose requests land in `target`.
inline GuiContext recording_context(const std::shared_ptr<RecordingRepaintTarget>& target) {
  return GuiContext(target);
}

}  // namespace pelmor::test
