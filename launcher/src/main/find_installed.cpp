/*
 * Sets each row's installed path and version by probing up to five fixed places in order and
 * taking the first that exists. The version comes from the installed record under the Windows
 * config folder, and only for a row whose file was found. The environment and the record are read
 * afresh on every call.
 */
#include "main/find_installed.h"

#include <optional>
#include <string>
#include <system_error>

#include "install/config.h"
#include "install/installed.h"
#include "install/target_platform.h"
#include "platform/env.h"
#include "platform/exe_path.h"
#include "platform/path_text.h"

namespace pelmor {

namespace {

// Anything that exists and can be queried counts, a folder too.
bool can_query(const std::filesystem::path& path) {
  // The non-throwing overload makes a permission error or bad path count as not found instead of
  // escaping.
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  return !ec && std::filesystem::exists(status);
}

}  // namespace

std::filesystem::path launcher_folder() {
  const std::optional<std::filesystem::path> exe = current_exe_path();
  if (!exe) return {};
  return exe->parent_path();
}

void find_installed_apps(std::vector<AppRow>& rows) { find_installed_apps(rows, launcher_folder()); }

void find_installed_apps(std::vector<AppRow>& rows, const std::filesystem::path& folder) {
  // Read afresh on every call; a variable set to the empty text counts as set.
  const std::optional<std::filesystem::path> local_app_data = get_env_path("LOCALAPPDATA");
  const std::optional<std::filesystem::path> program_files = get_env_path("ProgramFiles");

  // Stays empty when no config folder is known, so found apps then get no version.
  InstalledVersions recorded;
  if (const std::optional<std::filesystem::path> config = config_dir(Platform::Windows)) {
    recorded = load_installed(*config);
  }

  for (AppRow& row : rows) {
    const CatalogEntry& entry = row.entry;
    const std::filesystem::path file_name = path_from_utf8(entry.id + ".exe");
    const std::filesystem::path name = path_from_utf8(entry.name);

    std::vector<std::filesystem::path> candidates;
    candidates.push_back(folder / file_name);
    // The folder named after the app, beside the launcher's own folder.
    candidates.push_back(folder / ".." / name / file_name);
    if (local_app_data) {
      candidates.push_back(*local_app_data / "Programs" / name / file_name);
      candidates.push_back(*local_app_data / name / file_name);
    }
    if (program_files) candidates.push_back(*program_files / name / file_name);

    // Cleared before the search, so a row whose file has since vanished loses its old path and
    // version.
    row.installed_path.reset();
    row.installed_version.reset();
    for (const std::filesystem::path& candidate : candidates) {
      if (can_query(candidate)) {
        row.installed_path = candidate;
        break;
      }
    }
    if (row.installed_path) {
      if (auto it = recorded.find(entry.key); it != recorded.end()) row.installed_version = it->second;
    }
  }
}

}  // namespace pelmor
