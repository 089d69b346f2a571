// A point in the middle of a step at which tests act on the path that the
// step works on (to change, move or replace what is there), for the moments
// that another process could use but a test cannot otherwise reach. No
// change is set outside tests.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <utility>

namespace pelmor {

class PathSeam {
 public:
  using Change = std::function<void(const std::filesystem::path&)>;

  // An empty change ends it.
  void set(Change change) {
    std::lock_guard lock(mutex_);
    change_ = std::move(change);
  }

  // Runs the change, when one is set, on the calling thread.
  void run(const std::filesystem::path& path) {
    Change change;
    {
      std::lock_guard lock(mutex_);
      change = change_;
    }
    if (change) change(path);
  }

 private:
  std::mutex mutex_;
  Change change_;
};

}  // namespace pelmor
