// Finds which catalogue apps are on this computer: the program file in five
// fixed places, and the version recorded for it in installed.json.
#pragma once

#include <filesystem>
#include <vector>

#include "main/app_state.h"

namespace pelmor {

// The folder that holds the running program file; the empty path when that
// is unknown, which makes the candidates built on it relative.
std::filesystem::path launcher_folder();

// Sets every row's installed_path and installed_version afresh.
void find_installed_apps(std::vector<AppRow>& rows);

// The same, with the launcher's folder given.
void find_installed_apps(std::vector<AppRow>& rows, const std::filesystem::path& launcher_folder);

}  // namespace pelmor
