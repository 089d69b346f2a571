#include "install/config.h"

#include <cstdlib>
#include <string>

namespace pelmor {
namespace {

// Read afresh on every call: nothing about the environment is cached.
std::optional<std::string> env_value(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

std::optional<std::filesystem::path> home_dir() {
  if (auto home = env_value("HOME")) return std::filesystem::path(*home);
  if (auto profile = env_value("USERPROFILE")) return std::filesystem::path(*profile);
  return std::nullopt;
}

std::optional<std::filesystem::path> config_dir(Platform platform) {
  if (platform == Platform::Mac) {
    auto home = home_dir();
    if (!home) return std::nullopt;
    return *home / "Library" / "Application Support" / "Pelmor";
  }
  if (platform == Platform::Windows) {
    auto appdata = env_value("APPDATA");
    if (!appdata) return std::nullopt;
    return std::filesystem::path(*appdata) / "Pelmor";
  }
  if (auto xdg = env_value("XDG_CONFIG_HOME"); xdg && !xdg->empty()) {
    return std::filesystem::path(*xdg) / "pelmor";
  }
  auto home = home_dir();
  if (!home) return std::nullopt;
  return *home / ".config" / "pelmor";
}

}  // namespace pelmor
