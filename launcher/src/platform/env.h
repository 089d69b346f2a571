// Environment variables, read from the process environment afresh on every
// call. One implementation per OS.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace pelmor {

// The variable's value as the OS holds it (on POSIX the raw bytes, which need
// not be UTF-8); none when it is not set. An empty value is a value.
std::optional<std::string> get_env(const char* name);

// The variable's value as a path, taken as the OS holds it (bytes on POSIX,
// UTF-16 on Windows) with no conversion, so any value works, one that is not
// valid Unicode included; none when it is not set.
std::optional<std::filesystem::path> get_env_path(const char* name);

}  // namespace pelmor
