// Waiting in a test for what another thread or process does: polls a
// condition until it holds or the time is up.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace pelmor::test {

inline bool eventually(std::chrono::milliseconds timeout, const std::function<bool()>& condition,
                       std::chrono::microseconds interval = std::chrono::milliseconds(20)) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(interval);
  }
  return true;
}

}  // namespace pelmor::test
