// Environment variables, read from the process environment afresh on every
// call. One implementation per OS.
#pragma once

#include <optional>
#include <string>

namespace pelmor {

// The variable's value as the OS holds it (on POSIX the raw bytes, which need
// not be UTF-8); none when it is not set. An empty value is a value.
std::optional<std::string> get_env(const char* name);

}  // namespace pelmor
