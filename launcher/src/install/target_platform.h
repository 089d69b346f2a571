// The platform code that chooses the feed member, the configuration folder and
// the install steps. Routines test for Mac, then Windows; any other code
// counts as Linux.
#pragma once

#include <cstdint>

namespace pelmor {

enum class Platform : std::uint8_t { Mac = 0, Windows = 1, Linux = 2 };

}  // namespace pelmor
