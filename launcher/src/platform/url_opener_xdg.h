// The Linux URL opener's own step, with the wait for xdg-open's report as a
// parameter so that tests can shorten it. Linux only.
#pragma once

#include <chrono>
#include <string>

namespace pelmor {

// How long open_url waits for xdg-open to report.
inline constexpr std::chrono::milliseconds XDG_OPEN_REPORT_WAIT{3000};

// Runs xdg-open with `url` and waits at most `wait` for its exit code: true
// for 0, false for any other code or when it cannot be started. One still
// running after `wait` has found a browser, and counts as success.
bool open_url_waiting_at_most(const std::string& url, std::chrono::milliseconds wait);

}  // namespace pelmor
