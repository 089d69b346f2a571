// Paths made from the launcher's UTF-8 text and back, the same on every OS:
// never through the ANSI code page, which is what a path made from a plain
// std::string on Windows would go through.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace pelmor {

// `text` must be UTF-8 (everything the launcher holds is); on Windows a byte
// sequence that is not makes the conversion throw.
std::filesystem::path path_from_utf8(std::string_view text);

// The path as UTF-8, for command arguments and messages.
std::string path_to_utf8(const std::filesystem::path& path);

}  // namespace pelmor
