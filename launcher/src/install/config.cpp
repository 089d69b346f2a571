#include "install/config.h"

#include <string>

#include "platform/env.h"

namespace pelmor {

std::optional<std::filesystem::path> home_dir() {
  if (auto home = get_env("HOME")) return std::filesystem::path(*home);
  if (auto profile = get_env("USERPROFILE")) return std::filesystem::path(*profile);
  return std::nullopt;
}

std::optional<std::filesystem::path> config_dir(Platform platform) {
  if (platform == Platform::Mac) {
    auto home = home_dir();
    if (!home) return std::nullopt;
    return *home / "Library" / "Application Support" / "Pelmor";
  }
  if (platform == Platform::Windows) {
    auto appdata = get_env("APPDATA");
    if (!appdata) return std::nullopt;
    return std::filesystem::path(*appdata) / "Pelmor";
  }
  if (auto xdg = get_env("XDG_CONFIG_HOME"); xdg && !xdg->empty()) {
    return std::filesystem::path(*xdg) / "pelmor";
  }
  auto home = home_dir();
  if (!home) return std::nullopt;
  return *home / ".config" / "pelmor";
}

}  // namespace pelmor
