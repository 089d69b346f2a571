// The GUI context handle as the workers see it: a copyable value that any
// thread may use to ask the window for a repaint, now or after a delay.
#pragma once

#include <chrono>
#include <memory>

namespace pelmor {

// What a window (or a test) does with repaint requests. Implementations must
// be safe to call from any thread.
class RepaintTarget {
 public:
  virtual ~RepaintTarget() = default;
  virtual void request_repaint() = 0;
  virtual void request_repaint_after(std::chrono::nanoseconds delay) = 0;
};

class GuiContext {
 public:
  GuiContext() = default;
  explicit GuiContext(std::shared_ptr<RepaintTarget> target) : target_(std::move(target)) {}

  void request_repaint() const {
    if (target_) target_->request_repaint();
  }
  void request_repaint_after(std::chrono::nanoseconds delay) const {
    if (target_) target_->request_repaint_after(delay);
  }

 private:
  std::shared_ptr<RepaintTarget> target_;
};

}  // namespace pelmor
