#include "platform/stall_watch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

namespace pelmor {
namespace {

using namespace std::chrono_literals;

// Waits of a transfer with a stall time of 3 s, and how much longer it may
// then wait without a byte.
TEST(StallWatch, ALinkStallsOnceTheLastStallTimeHeldFewerBytesThanItsSeconds) {
  struct Wait {
    std::chrono::nanoseconds took;
    std::uint64_t bytes;
  };
  struct Case {
    const char* what;
    std::vector<Wait> waits;
    std::chrono::nanoseconds left;
  } cases[] = {
      {"nothing yet", {}, 3s},
      {"a byte every 2 s: too few from the start on", {{0s, 1}, {2s, 1}}, 1s},
      {"a byte every 2 s, a while on", {{0s, 1}, {2s, 1}, {2s, 1}, {2s, 1}}, 0s},
      {"two bytes a second stays alive", {{500ms, 1}, {500ms, 1}, {500ms, 1}, {500ms, 1}, {500ms, 1}, {500ms, 1}},
       2s},
      {"a burst, then silence: the stall time from the burst", {{10ms, 1'000'000}, {2s, 0}}, 1s},
      // An average over the whole transfer would keep it alive for ages.
      {"a fast start, then a byte every 2 s", {{10ms, 1'000'000}, {2s, 1}, {2s, 1}}, 0s},
      {"an answer with no bytes does not count as one", {{1s, 0}, {1s, 0}}, 1s},
      {"past the stall time: nothing left", {{4s, 0}}, 0s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StallWatch watch{3s};
    for (const Wait& w : c.waits) note_wait(watch, w.took, w.bytes);
    EXPECT_EQ(wait_left(watch), c.left);
  }
}

}  // namespace
}  // namespace pelmor
