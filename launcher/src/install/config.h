// The user's home folder and the per-user configuration folder, worked out
// from the environment afresh on every call.
#pragma once

#include <filesystem>
#include <optional>

#include "install/target_platform.h"

namespace pelmor {

// HOME, else USERPROFILE, taken unchanged; none when neither is set.
std::optional<std::filesystem::path> home_dir();

// The folder that holds installed.json for `platform`; neither created nor checked.
std::optional<std::filesystem::path> config_dir(Platform platform);

}  // namespace pelmor
