// What each app row shows, worked out afresh in every frame from the held
// feed and what was found installed: the row's release, whether there is a
// build for this computer, whether a newer version is out, and whether the
// feed announces a newer launcher. UI-free.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "install/feed.h"

namespace pelmor {

// The held feed's entry under `key`; none without a feed or without the key.
const AppRelease* row_release(const std::optional<Releases>& releases, const std::string& key);

// The file that an install of `release` downloads: the Windows build's
// install file, when the release has one.
const File* windows_install_file(const AppRelease* release);

// True when the release has a Windows build with an install file.
bool build_available(const AppRelease* release);

// The published version when the installed app has a recorded version that
// it is newer than and a build for this computer is out; otherwise none.
std::optional<std::string> newer_version(const AppRelease* release,
                                         const std::optional<std::filesystem::path>& installed_path,
                                         const std::optional<std::string>& installed_version, bool available);

// The feed's "launcher" entry when its version is newer than `running`.
const AppRelease* newer_launcher(const std::optional<Releases>& releases, std::string_view running);

// The same against this launcher's own version.
const AppRelease* newer_launcher(const std::optional<Releases>& releases);

}  // namespace pelmor
