// The path of the running program file, from the OS.
#pragma once

#include <filesystem>
#include <optional>

namespace pelmor {

std::optional<std::filesystem::path> current_exe_path();

}  // namespace pelmor
