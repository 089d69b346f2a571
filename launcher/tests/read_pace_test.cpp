/*
 * Checks next_read_size against a table of cases. Each case gives the current read size, the bytes
 * the last read got, how long that read took and a 64 KiB ceiling. A current size of 0 marks the
 * state in which no sized read is made.
 */
#include "platform/read_pace.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>

namespace pelmor {
namespace {

using namespace std::chrono_literals;

TEST(ReadPace, ReadsGrowOnAFastLinkAndShrinkOnASlowOne) {
  constexpr std::size_t KiB = 1024;
  // The ceiling is 65,536 bytes. No result may exceed it, whatever the link's speed.
  constexpr std::size_t most = 64 * KiB;
  struct Case {
    const char* what;
    std::size_t current;
    std::size_t got;
    // Taken as nanoseconds, so 50us, 250ms and multiples of READ_PACE_TARGET all fit one field.
    std::chrono::nanoseconds took;
    // The expected size. For example, 16 KiB read in 100us doubles to 32 KiB, and 32 KiB at twice
    // the target halves to 16 KiB.
    std::size_t next;
  } cases[] = {
      {"bytes that were there at once after asking: sized reads begin", 0, 8 * KiB, 50us, 16 * KiB},
      {"too few after asking to be worth a sized read", 0, 3 * KiB, 10us, 0},
      {"fast: doubles", 16 * KiB, 16 * KiB, 100us, 32 * KiB},
      {"fast: never beyond the most", 64 * KiB, 64 * KiB, 100us, most},
      {"a read that took no measurable time still only doubles", 16 * KiB, 16 * KiB, 0ns, 32 * KiB},
      {"filled in just the target: stays", 32 * KiB, 32 * KiB, READ_PACE_TARGET, 32 * KiB},
      {"took twice the target: halves", 32 * KiB, 32 * KiB, 2 * READ_PACE_TARGET, 16 * KiB},
      {"so slow that it asks first again", 16 * KiB, 16 * KiB, 250ms, 0},
      // A caller's small buffer limits one ask; it says nothing of the link.
      {"a small ask on a fast link keeps the size", 64 * KiB, 16, 10us, most},
      {"a link of any speed gives no overflow", 64 * KiB, std::size_t{1} << 40, 1ns, most},
  };
  for (const auto& c : cases) {
    // Names the failing case in the report, since every case runs through the same assertion.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(next_read_size(c.current, c.got, c.took, most), c.next);
  }
}

}  // namespace
}  // namespace pelmor
