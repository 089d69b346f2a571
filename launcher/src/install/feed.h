// The releases feed: its four records and the reader that turns a fetched
// feed text into them, with the exact error texts and positions users see.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "install/json_reader.h"

namespace pelmor {

struct File {
  std::string url;
  std::uint64_t size = 0;
  std::string sha256;
  friend bool operator==(const File&, const File&) = default;
};

struct Builds {
  std::optional<File> install;
  std::optional<File> download;
  friend bool operator==(const Builds&, const Builds&) = default;
};

struct AppRelease {
  std::string version;
  std::optional<Builds> mac;
  std::optional<Builds> windows;
  std::optional<Builds> linux;
  friend bool operator==(const AppRelease&, const AppRelease&) = default;
};

struct Releases {
  std::unordered_map<std::string, AppRelease> apps;
  friend bool operator==(const Releases&, const Releases&) = default;
};

// Reads one whole feed document. `text` is valid UTF-8.
std::variant<Releases, ReadError> read_releases(std::string_view text);

// The record readers that read_releases drives; each is given the reader
// positioned before a JSON value. On failure the reader holds the error.
bool deserialize_apps(JsonReader& in, std::unordered_map<std::string, AppRelease>& out);
bool deserialize_builds(JsonReader& in, std::optional<Builds>& out);
bool deserialize_file(JsonReader& in, std::optional<File>& out);

}  // namespace pelmor
