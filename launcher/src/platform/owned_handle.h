// An open handle of the OS (a descriptor on POSIX systems, a HANDLE on
// Windows) with one owner, given up by `Release` when the owner goes out of
// scope: for the lock files and held folders that must outlive the call
// that opened them.
#pragma once

#include <cstdint>
#include <utility>

namespace pelmor {

template <void (*Release)(std::intptr_t)>
class OwnedHandle {
 public:
  explicit OwnedHandle(std::intptr_t handle) : handle_(handle) {}
  OwnedHandle(OwnedHandle&& other) noexcept : handle_(std::exchange(other.handle_, NONE)) {}
  OwnedHandle& operator=(OwnedHandle&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, NONE);
    }
    return *this;
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  ~OwnedHandle() { reset(); }

 private:
  // Neither a descriptor nor a handle that a successful open gives.
  static constexpr std::intptr_t NONE = -1;
  void reset() {
    if (handle_ != NONE) Release(std::exchange(handle_, NONE));
  }
  std::intptr_t handle_;
};

}  // namespace pelmor
