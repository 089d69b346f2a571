#include "platform/stall_watch.h"

#include <algorithm>

namespace pelmor {

namespace {

std::uint64_t bytes_needed(const StallWatch& watch) {
  return static_cast<std::uint64_t>(std::max<std::chrono::seconds::rep>(watch.limit.count(), 1));
}

}  // namespace

void note_wait(StallWatch& watch, std::chrono::nanoseconds took, std::uint64_t bytes) {
  watch.waited += took;
  if (bytes == 0) return;
  watch.recent.push_back({watch.waited, bytes});
  watch.recent_bytes += bytes;
  // Older arrivals than those that make up the needed bytes can no longer
  // decide anything: a window that holds the newer ones holds enough.
  const std::uint64_t needed = bytes_needed(watch);
  while (watch.recent_bytes - watch.recent.front().bytes >= needed) {
    watch.recent_bytes -= watch.recent.front().bytes;
    watch.recent.pop_front();
  }
}

std::chrono::nanoseconds wait_left(const StallWatch& watch) {
  // The last stall time of waiting holds the needed bytes for as long as it
  // reaches back to the oldest of them; while fewer have come, to the start.
  const std::chrono::nanoseconds since =
      watch.recent_bytes >= bytes_needed(watch) ? watch.recent.front().at : std::chrono::nanoseconds(0);
  const std::chrono::nanoseconds left = since + watch.limit - watch.waited;
  return std::max(left, std::chrono::nanoseconds(0));
}

}  // namespace pelmor
