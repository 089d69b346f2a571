#include "platform/read_pace.h"

#include <algorithm>

namespace pelmor {

std::size_t next_read_size(std::size_t current, std::size_t got, std::chrono::nanoseconds took, std::size_t most) {
  // Doubles, so that a link of any speed gives a size without overflow.
  const double grown = 2.0 * static_cast<double>(std::max(current, got));
  double size = std::min(grown, static_cast<double>(most));
  if (took.count() > 0) {
    const double target = static_cast<double>(std::chrono::nanoseconds(READ_PACE_TARGET).count());
    const double paced = static_cast<double>(got) * target / static_cast<double>(took.count());
    size = std::min(size, paced);
  }
  if (size < static_cast<double>(READ_PACE_SIZED_MIN)) return 0;
  return static_cast<std::size_t>(size);
}

}  // namespace pelmor
