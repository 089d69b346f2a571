/*
 * Derives the home and per-user configuration folders from environment variables on each call.
 * macOS and Windows have fixed places. Any other platform uses XDG_CONFIG_HOME, or else .config
 * under the home folder.
 */
#include "install/config.h"

#include "platform/env.h"

namespace pelmor {

std::optional<std::filesystem::path> home_dir() {
  if (auto home = get_env_path("HOME")) return home;
  if (auto profile = get_env_path("USERPROFILE")) return profile;
  return std::nullopt;
}

std::optional<std::filesystem::path> config_dir(Platform platform) {
  if (platform == Platform::Mac) {
    auto home = home_dir();
    if (!home) return std::nullopt;
    return *home / "Library" / "Application Support" / "Pelmor";
  }
  if (platform == Platform::Windows) {
    auto appdata = get_env_path("APPDATA");
    if (!appdata) return std::nullopt;
    return *appdata / "Pelmor";
  }
  // A set but empty XDG_CONFIG_HOME is passed over, and the home-based folder is used instead.
  if (auto xdg = get_env_path("XDG_CONFIG_HOME"); xdg && !xdg->empty()) {
    return *xdg / "pelmor";
  }
  auto home = home_dir();
  if (!home) return std::nullopt;
  return *home / ".config" / "pelmor";
}

}  // namespace pelmor
