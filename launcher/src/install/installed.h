// The installed-versions record, installed.json in the configuration folder:
// which version the launcher installed of each app.
#pragma once

#include <filesystem>
#include <string>
#include <unordered_map>

namespace pelmor {

using InstalledVersions = std::unordered_map<std::string, std::string>;

// The record in `folder`; an empty map when it is missing or not a valid
// record. Never fails.
InstalledVersions load_installed(const std::filesystem::path& folder);

// Writes `versions` as `folder`/installed.json, creating the folder. Failures
// are ignored.
void save_installed(const std::filesystem::path& folder, const InstalledVersions& versions);

// The text save_installed writes.
std::string installed_text(const InstalledVersions& versions);

// Reads the record, sets `key` to `version` and writes it back, under a lock
// that other threads and other launcher processes take too (the lock file
// installed.json.lock beside the record), so that two installs finishing at
// once both stay recorded. Removes what a killed launcher's write left.
void record_installed(const std::filesystem::path& folder, const std::string& key,
                      const std::string& version);

}  // namespace pelmor
