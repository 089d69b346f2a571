#include "install/feed.h"

#include <utility>

namespace pelmor {
namespace {

using Kind = JsonReader::Kind;
using Next = JsonReader::Next;

constexpr std::string_view RELEASES_TEXT = "struct Releases";
constexpr std::string_view APP_RELEASE_TEXT = "struct AppRelease";
constexpr std::string_view APP_RELEASE_ARRAY = "struct AppRelease with 4 elements";
constexpr std::string_view BUILDS_TEXT = "struct Builds";
constexpr std::string_view BUILDS_ARRAY = "struct Builds with 2 elements";
constexpr std::string_view FILE_TEXT = "struct File";
constexpr std::string_view FILE_ARRAY = "struct File with 3 elements";
constexpr std::string_view A_STRING = "a string";
constexpr std::string_view A_MAP = "a map";
constexpr std::string_view U64 = "u64";

bool duplicate(JsonReader& in, std::string_view key) {
  return in.fail_unplaced("duplicate field `" + std::string(key) + "`");
}

bool missing(JsonReader& in, std::string_view key) {
  return in.fail_unplaced("missing field `" + std::string(key) + "`");
}

bool invalid_length(JsonReader& in, int present, std::string_view array_text) {
  return in.fail_unplaced("invalid length " + std::to_string(present) + ", expected " +
                          std::string(array_text));
}

bool read_text(JsonReader& in, std::string& out) {
  std::string_view s;
  if (!in.read_string(s, A_STRING)) return false;
  out.assign(s);
  return true;
}

// A record in object or array form. `members` reads the members of the object
// form up to (not including) the closing brace and checks the required
// fields; `elements` reads the array form's elements in declared order. Either
// may leave an error without a place: it gets the place where the record's
// reading stopped, after the closing brace or bracket has been taken in.
template <class Members, class Elements>
bool read_record(JsonReader& in, std::string_view description, Members members,
                 Elements elements) {
  switch (in.peek_kind()) {
    case Kind::Object: {
      if (!in.begin_object()) return false;
      if (!members()) {
        in.close_after_error('}');
        in.fix_position();
        return false;
      }
      return in.end_object();
    }
    case Kind::Array: {
      if (!in.begin_array()) return false;
      if (!elements()) {
        in.close_after_error(']');
        in.fix_position();
        return false;
      }
      return in.end_array();
    }
    case Kind::End:
      return in.skip_value();  // nothing to skip: the end-of-input error
    default:
      return in.invalid_type(description);
  }
}

// Null for an optional record is none; anything else is the record itself.
template <class T, class Reader>
bool read_optional(JsonReader& in, std::optional<T>& out, Reader read) {
  if (in.peek_kind() == Kind::Null) {
    out.reset();
    return in.read_null();
  }
  T value;
  if (!read(in, value)) return false;
  out = std::move(value);
  return true;
}

bool read_file_record(JsonReader& in, File& out) {
  auto members = [&] {
    bool first = true, have_url = false, have_size = false, have_sha = false;
    for (;;) {
      std::string_view key;
      Next n = in.next_key(first, key);
      if (n == Next::Error) return false;
      if (n == Next::End) break;
      if (key == "url") {
        if (have_url) return duplicate(in, key);
        have_url = true;
        if (!in.colon() || !read_text(in, out.url)) return false;
      } else if (key == "size") {
        if (have_size) return duplicate(in, key);
        have_size = true;
        if (!in.colon() || !in.read_u64(out.size, U64)) return false;
      } else if (key == "sha256") {
        if (have_sha) return duplicate(in, key);
        have_sha = true;
        if (!in.colon() || !read_text(in, out.sha256)) return false;
      } else if (!in.colon() || !in.skip_value()) {
        return false;
      }
    }
    if (!have_url) return missing(in, "url");
    if (!have_size) return missing(in, "size");
    if (!have_sha) return missing(in, "sha256");
    return true;
  };
  auto elements = [&] {
    bool first = true;
    for (int i = 0; i < 3; ++i) {
      Next n = in.next_element(first);
      if (n == Next::Error) return false;
      if (n == Next::End) return invalid_length(in, i, FILE_ARRAY);
      bool ok = i == 0 ? read_text(in, out.url)
                : i == 1 ? in.read_u64(out.size, U64)
                         : read_text(in, out.sha256);
      if (!ok) return false;
    }
    return true;
  };
  return read_record(in, FILE_TEXT, members, elements);
}

bool read_builds_record(JsonReader& in, Builds& out) {
  auto members = [&] {
    bool first = true, have_install = false, have_download = false;
    for (;;) {
      std::string_view key;
      Next n = in.next_key(first, key);
      if (n == Next::Error) return false;
      if (n == Next::End) break;
      if (key == "install") {
        if (have_install) return duplicate(in, key);
        have_install = true;
        if (!in.colon() || !deserialize_file(in, out.install)) return false;
      } else if (key == "download") {
        if (have_download) return duplicate(in, key);
        have_download = true;
        if (!in.colon() || !deserialize_file(in, out.download)) return false;
      } else if (!in.colon() || !in.skip_value()) {
        return false;
      }
    }
    return true;
  };
  auto elements = [&] {
    bool first = true;
    for (int i = 0; i < 2; ++i) {
      Next n = in.next_element(first);
      if (n == Next::Error) return false;
      if (n == Next::End) return invalid_length(in, i, BUILDS_ARRAY);
      if (!deserialize_file(in, i == 0 ? out.install : out.download)) return false;
    }
    return true;
  };
  return read_record(in, BUILDS_TEXT, members, elements);
}

bool read_app_release(JsonReader& in, AppRelease& out) {
  auto members = [&] {
    bool first = true, have_version = false, have_mac = false, have_windows = false,
         have_linux = false;
    for (;;) {
      std::string_view key;
      Next n = in.next_key(first, key);
      if (n == Next::Error) return false;
      if (n == Next::End) break;
      if (key == "version") {
        if (have_version) return duplicate(in, key);
        have_version = true;
        if (!in.colon() || !read_text(in, out.version)) return false;
      } else if (key == "mac") {
        if (have_mac) return duplicate(in, key);
        have_mac = true;
        if (!in.colon() || !deserialize_builds(in, out.mac)) return false;
      } else if (key == "windows") {
        if (have_windows) return duplicate(in, key);
        have_windows = true;
        if (!in.colon() || !deserialize_builds(in, out.windows)) return false;
      } else if (key == "linux") {
        if (have_linux) return duplicate(in, key);
        have_linux = true;
        if (!in.colon() || !deserialize_builds(in, out.linux)) return false;
      } else if (!in.colon() || !in.skip_value()) {
        return false;
      }
    }
    if (!have_version) return missing(in, "version");
    return true;
  };
  auto elements = [&] {
    bool first = true;
    Next n = in.next_element(first);
    if (n == Next::Error) return false;
    if (n == Next::End) return invalid_length(in, 0, APP_RELEASE_ARRAY);
    if (!read_text(in, out.version)) return false;
    // The three builds have a default: an array may end before any of them.
    std::optional<Builds>* builds[] = {&out.mac, &out.windows, &out.linux};
    for (auto* b : builds) {
      n = in.next_element(first);
      if (n == Next::Error) return false;
      if (n == Next::End) return true;
      if (!deserialize_builds(in, *b)) return false;
    }
    return true;
  };
  return read_record(in, APP_RELEASE_TEXT, members, elements);
}

bool read_releases_record(JsonReader& in, Releases& out) {
  auto members = [&] {
    bool first = true, have_apps = false;
    for (;;) {
      std::string_view key;
      Next n = in.next_key(first, key);
      if (n == Next::Error) return false;
      if (n == Next::End) break;
      if (key == "apps") {
        if (have_apps) return duplicate(in, key);
        have_apps = true;
        if (!in.colon() || !deserialize_apps(in, out.apps)) return false;
      } else if (!in.colon() || !in.skip_value()) {
        return false;
      }
    }
    return true;
  };
  auto elements = [&] {
    bool first = true;
    Next n = in.next_element(first);
    if (n == Next::Error) return false;
    if (n == Next::End) return true;  // `apps` has a default
    return deserialize_apps(in, out.apps);
  };
  return read_record(in, RELEASES_TEXT, members, elements);
}

}  // namespace

bool deserialize_file(JsonReader& in, std::optional<File>& out) {
  return read_optional(in, out, read_file_record);
}

bool deserialize_builds(JsonReader& in, std::optional<Builds>& out) {
  return read_optional(in, out, read_builds_record);
}

bool deserialize_apps(JsonReader& in, std::unordered_map<std::string, AppRelease>& out) {
  auto kind = in.peek_kind();
  if (kind == Kind::End) return in.skip_value();  // the end-of-input error
  if (kind != Kind::Object) return in.invalid_type(A_MAP);
  if (!in.begin_object()) return false;
  bool first = true;
  for (;;) {
    std::string_view key_view;
    Next n = in.next_key(first, key_view);
    if (n == Next::Error) {
      in.close_after_error('}');
      return false;
    }
    if (n == Next::End) break;
    std::string key(key_view);
    AppRelease value;
    if (!in.colon() || !read_app_release(in, value)) {
      in.close_after_error('}');
      return false;
    }
    // A key given twice: the later entry replaces the earlier one.
    out.insert_or_assign(std::move(key), std::move(value));
  }
  return in.end_object();
}

std::variant<Releases, ReadError> read_releases(std::string_view text) {
  JsonReader in(text);
  Releases releases;
  if (!read_releases_record(in, releases) || !in.end_document()) return in.error();
  return releases;
}

}  // namespace pelmor
