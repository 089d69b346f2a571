// The sample feed's Windows downloads: every app at every version is a copy of
// one of two cross-built programs (windows_apps/) with the app's name, id and
// version stamped into it.
#pragma once

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

namespace pelmor::sample {

inline constexpr const char* WINDOWS_PROGRAM_FILE = "pelmor-sample-program.exe";
inline constexpr const char* WINDOWS_INSTALLER_FILE = "pelmor-sample-installer.exe";

// What a program's stamp says.
struct Stamp {
  std::string name;
  std::string id;
  std::string version;
  friend bool operator==(const Stamp&, const Stamp&) = default;
};

// The stamps in a build, in file order: one in the program, two in the
// installer (its own and its carried program's).
std::vector<Stamp> stamps_in(const std::string& build);

// A copy of `build` with every stamp set to `stamp`; the same number of
// bytes. Fails when a text does not fit its field.
struct StampError {
  std::string text;
};
std::variant<std::string, StampError> stamped(const std::string& build, const Stamp& stamp);

// The two builds, read from `folder` and checked to carry their stamps.
struct WindowsBuilds {
  std::string program;
  std::string installer;
};
std::variant<WindowsBuilds, StampError> load_windows_builds(const std::filesystem::path& folder);

}  // namespace pelmor::sample
