#include "install/installed.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>

#include "install/json_reader.h"
#include "install/json_writer.h"
#include "platform/file_lock.h"
#include "platform/file_replace.h"
#include "platform/files.h"
#include "platform/utf8.h"

namespace pelmor {
namespace {

constexpr const char* FILE_NAME = "installed.json";
constexpr const char* LOCK_FILE_NAME = "installed.json.lock";

// None when the file cannot be opened or a read fails (such as the path being
// a folder).
std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(open_file(path, OpenMode::Read), std::fclose);
  if (!in) return std::nullopt;
  std::string content;
  char buf[16384];
  for (;;) {
    std::size_t n = std::fread(buf, 1, sizeof buf, in.get());
    content.append(buf, n);
    if (n < sizeof buf) break;
  }
  if (std::ferror(in.get())) return std::nullopt;
  return content;
}

// One object whose member values are all strings; a repeated key keeps its
// last value. Any other text gives none.
std::optional<InstalledVersions> parse_record(std::string_view text) {
  JsonReader in(text);
  if (in.peek_kind() != JsonReader::Kind::Object || !in.begin_object()) return std::nullopt;
  InstalledVersions versions;
  bool first = true;
  for (;;) {
    std::string_view key_view;
    JsonReader::Next next = in.next_key(first, key_view);
    if (next == JsonReader::Next::Error) return std::nullopt;
    if (next == JsonReader::Next::End) break;
    std::string key(key_view);  // the view dies with the next string read
    std::string_view value;
    if (!in.colon() || in.peek_kind() != JsonReader::Kind::String ||
        !in.read_string(value, "a string")) {
      return std::nullopt;
    }
    versions[std::move(key)] = std::string(value);
  }
  if (!in.end_object() || !in.end_document()) return std::nullopt;
  return versions;
}

}  // namespace

InstalledVersions load_installed(const std::filesystem::path& folder) {
  auto content = read_whole_file(folder / FILE_NAME);
  if (!content || !is_valid_utf8(*content)) return {};
  auto versions = parse_record(*content);
  if (!versions) return {};
  return std::move(*versions);
}

std::string installed_text(const InstalledVersions& versions) {
  if (versions.empty()) return "{}";
  std::string out = "{";
  bool first = true;
  for (const auto& [key, version] : versions) {
    out += first ? "\n" : ",\n";
    first = false;
    out += "  ";
    append_json_string(out, key);
    out += ": ";
    append_json_string(out, version);
  }
  out += "\n}";
  return out;
}

void save_installed(const std::filesystem::path& folder, const InstalledVersions& versions) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // Written beside the record and renamed over it: a crash or a full disk
  // midway must not leave a cut-off file, which would read as empty and so
  // forget every recorded version.
  replace_file(folder / FILE_NAME, installed_text(versions));
}

void record_installed(const std::filesystem::path& folder, const std::string& key,
                      const std::string& version) {
  static std::mutex record_mutex;
  std::lock_guard lock(record_mutex);
  // A second launcher (a double click done twice) records into the same
  // file; its read-add-write must not overlap this one. Where no lock can be
  // had, such as in a read-only folder, the record is written as it always
  // was.
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const std::optional<FileLock> others = lock_file(folder / LOCK_FILE_NAME);
  InstalledVersions versions = load_installed(folder);
  versions[key] = version;
  save_installed(folder, versions);
  // With the lock held no one else writes the record, so any new file left
  // beside it is a killed launcher's.
  if (others) remove_replace_leftovers(folder / FILE_NAME);
}

}  // namespace pelmor
