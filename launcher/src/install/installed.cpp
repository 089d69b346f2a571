#include "install/installed.h"

#include <fstream>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>

#include "install/json_reader.h"
#include "platform/file_replace.h"

namespace pelmor {
namespace {

constexpr const char* FILE_NAME = "installed.json";

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    int extra;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    if (n - i <= static_cast<std::size_t>(extra)) return false;
    for (int k = 1; k <= extra; ++k) {
      unsigned char b = static_cast<unsigned char>(s[i + k]);
      if (k == 1 ? (b < lo || b > hi) : (b < 0x80 || b > 0xBF)) return false;
    }
    i += static_cast<std::size_t>(extra) + 1;
  }
  return true;
}

// Read through the stream itself, not a buffer iterator: the stream turns a
// read error (such as the path being a folder) into its bad state instead of
// letting the buffer's exception out.
std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string content;
  char buf[16384];
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    content.append(buf, static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad()) return std::nullopt;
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

void append_json_string(std::string& out, std::string_view s) {
  static constexpr char HEX[] = "0123456789abcdef";
  out += '"';
  for (char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default: {
        unsigned char b = static_cast<unsigned char>(c);
        if (b < 0x20) {
          out += "\\u00";
          out += HEX[b >> 4];
          out += HEX[b & 0xF];
        } else {
          out += c;
        }
      }
    }
  }
  out += '"';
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
  InstalledVersions versions = load_installed(folder);
  versions[key] = version;
  save_installed(folder, versions);
}

}  // namespace pelmor
