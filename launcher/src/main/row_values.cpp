/*
 * Looks up a row's release in the feed and derives what the page shows from it: whether a Windows
 * install file exists, the newer version on offer, and whether a newer launcher is out. Every
 * lookup gives null or none when the feed is absent.
 */
#include "main/row_values.h"

#include "install/version.h"
#include "main/build_settings.h"

namespace pelmor {

const AppRelease* row_release(const std::optional<Releases>& releases, const std::string& key) {
  if (!releases) return nullptr;
  const auto it = releases->apps.find(key);
  // The pointer points into `releases`, so it is valid only while that feed value stays unchanged.
  return it == releases->apps.end() ? nullptr : &it->second;
}

const File* windows_install_file(const AppRelease* release) {
  // Null at the first missing link: no release, no Windows build, or no install file.
  if (release == nullptr || !release->windows || !release->windows->install) return nullptr;
  return &*release->windows->install;
}

bool build_available(const AppRelease* release) { return windows_install_file(release) != nullptr; }

std::optional<std::string> newer_version(const AppRelease* release,
                                         const std::optional<std::filesystem::path>& installed_path,
                                         const std::optional<std::string>& installed_version, bool available) {
  // An update is offered only for an installed app whose version is known and for which a build
  // can be downloaded.
  if (release == nullptr || !installed_path || !installed_version || !available) return std::nullopt;
  if (!is_newer(release->version, *installed_version)) return std::nullopt;
  return release->version;
}

const AppRelease* newer_launcher(const std::optional<Releases>& releases, std::string_view running) {
  const AppRelease* launcher = row_release(releases, "launcher");
  // The launcher's own entry sits in the feed under the key "launcher" and is compared with the
  // running version.
  if (launcher == nullptr || !is_newer(launcher->version, running)) return nullptr;
  return launcher;
}

const AppRelease* newer_launcher(const std::optional<Releases>& releases) {
  return newer_launcher(releases, LAUNCHER_VERSION);
}

}  // namespace pelmor
