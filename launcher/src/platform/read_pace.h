// How much one read off the network may ask for, for an HTTP client whose
// library's read waits until it has all that it asked for (WinHTTP under
// Wine does): as much as the link has been seen to deliver in a fraction of
// the read wait, so that a read on a slow link still hands over in time and
// one on a fast link takes the most that the client lets one call take. No
// library headers.
#pragma once

#include <chrono>
#include <cstddef>

#include "platform/http_client.h"

namespace pelmor {

// A read is sized to end within this, which leaves room for the link to
// slow down fourfold before a read misses its hand-over.
inline constexpr std::chrono::milliseconds READ_PACE_TARGET = HTTP_READ_WAIT / 4;
// Below this a read first asks how much has arrived and takes just that: on
// a link so slow, asking costs nothing that shows.
inline constexpr std::size_t READ_PACE_SIZED_MIN = 8 * 1024;

// The size of the next read, after `got` bytes came `took` after the read
// was asked for, when reads were of `current` bytes (0 while they ask
// first). As many bytes as came per READ_PACE_TARGET, yet no more than twice
// as many as before, since bytes that were waiting already come at once
// whatever the link's speed; at most `most`. 0 when that is below
// READ_PACE_SIZED_MIN: the next read asks first.
std::size_t next_read_size(std::size_t current, std::size_t got, std::chrono::nanoseconds took, std::size_t most);

}  // namespace pelmor
