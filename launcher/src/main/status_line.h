// A row's status line and its download progress. UI-free.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "main/app_state.h"

namespace pelmor {

// A byte count in whole MB (1,048,576 bytes): the nearest whole number, a
// value exactly halfway going to the even one.
std::string megabytes(std::uint64_t bytes);

// The line under a row's description. `feed_held`: a feed has been read
// successfully at some point (not whether the latest check has answered).
std::string status_line(const RowState& state, const std::optional<std::filesystem::path>& installed_path,
                        const std::optional<std::string>& installed_version,
                        const std::optional<std::string>& newer, bool available, bool feed_held);

// How full a download's bar is: done / total in single precision, at most 1;
// 0 when the total is 0.
float progress_fraction(std::uint64_t done, std::uint64_t total);

}  // namespace pelmor
