// Version comparison of free-text versions by their first three numeric parts.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace pelmor {

// At most three numbers read from the front of the text; see is_newer.
std::vector<std::uint64_t> version_parts(std::string_view version);

// True when `candidate` is newer than `reference`; equal texts give false.
bool is_newer(std::string_view candidate, std::string_view reference);

}  // namespace pelmor
