// The stall rule of HttpOptions for an HTTP client whose library gives up
// only on a link that says nothing for the whole stall time (WinHTTP's
// time-outs): a transfer that moves less than one byte a second over the
// stall time has stalled. Time counts only while the client waits for body
// bytes, so a caller that takes its time between reads is never taken for a
// slow link. No library headers.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>

namespace pelmor {

struct StallWatch {
  struct Arrival {
    std::chrono::nanoseconds at;  // `waited` when they came
    std::uint64_t bytes;
  };

  // The stall time: at least this many bytes, one for each of its seconds,
  // must have come over the last stall time of waiting.
  std::chrono::seconds limit;
  // Time spent waiting for body bytes so far.
  std::chrono::nanoseconds waited{};
  // The latest arrivals, as few as hold one byte for each second of the
  // limit (all of them while fewer have come), and the bytes they hold.
  std::deque<Arrival> recent{};
  std::uint64_t recent_bytes = 0;
};

// A wait for body bytes that lasted `took` and ended with `bytes` of them (0
// when it brought none, for instance one that learnt only how many there are).
void note_wait(StallWatch& watch, std::chrono::nanoseconds took, std::uint64_t bytes);

// How much longer the client may go on waiting without a byte before the
// transfer has stalled; zero once it has.
std::chrono::nanoseconds wait_left(const StallWatch& watch);

}  // namespace pelmor
