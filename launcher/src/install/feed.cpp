#include "install/feed.h"

#include <array>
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

// The members of an object form, up to its closing brace. A key of the
// record given a second time fails before its value is looked at; `read`
// reads the value of the field with that index; other keys are skipped.
template <std::size_t N, class Read>
bool read_members(JsonReader& in, const std::array<std::string_view, N>& keys, std::array<bool, N>& seen,
                  Read read) {
  bool first = true;
  for (;;) {
    std::string_view key;
    Next n = in.next_key(first, key);
    if (n == Next::Error) return false;
    if (n == Next::End) return true;
    std::size_t i = 0;
    while (i < N && keys[i] != key) ++i;
    if (i == N) {
      if (!in.colon() || !in.skip_value()) return false;
      continue;
    }
    if (seen[i]) return duplicate(in, key);
    seen[i] = true;
    if (!in.colon() || !read(i)) return false;
  }
}

// The first `required` fields in declared order must all be there.
template <std::size_t N>
bool check_required(JsonReader& in, const std::array<std::string_view, N>& keys, const std::array<bool, N>& seen,
                    std::size_t required) {
  for (std::size_t i = 0; i < required; ++i) {
    if (!seen[i]) return missing(in, keys[i]);
  }
  return true;
}

// The array form: the fields in declared order. It may end early only after
// the required ones; the rest keep their defaults.
template <class Read>
bool read_elements(JsonReader& in, std::size_t fields, std::size_t required, std::string_view array_text,
                   Read read) {
  bool first = true;
  for (std::size_t i = 0; i < fields; ++i) {
    Next n = in.next_element(first);
    if (n == Next::Error) return false;
    if (n == Next::End) return i < required ? invalid_length(in, static_cast<int>(i), array_text) : true;
    if (!read(i)) return false;
  }
  return true;
}

constexpr std::array<std::string_view, 3> FILE_KEYS = {"url", "size", "sha256"};
constexpr std::array<std::string_view, 2> BUILDS_KEYS = {"install", "download"};
constexpr std::array<std::string_view, 4> APP_RELEASE_KEYS = {"version", "mac", "windows", "linux"};
constexpr std::array<std::string_view, 1> RELEASES_KEYS = {"apps"};

bool read_file_record(JsonReader& in, File& out) {
  auto field = [&](std::size_t i) {
    if (i == 1) return in.read_u64(out.size, U64);
    return read_text(in, i == 0 ? out.url : out.sha256);
  };
  auto members = [&] {
    std::array<bool, 3> seen{};
    return read_members(in, FILE_KEYS, seen, field) && check_required(in, FILE_KEYS, seen, 3);
  };
  auto elements = [&] { return read_elements(in, 3, 3, FILE_ARRAY, field); };
  return read_record(in, FILE_TEXT, members, elements);
}

bool read_builds_record(JsonReader& in, Builds& out) {
  // Both files are optional in the object form, but the array form must
  // give both (null for none).
  auto field = [&](std::size_t i) { return deserialize_file(in, i == 0 ? out.install : out.download); };
  auto members = [&] {
    std::array<bool, 2> seen{};
    return read_members(in, BUILDS_KEYS, seen, field);
  };
  auto elements = [&] { return read_elements(in, 2, 2, BUILDS_ARRAY, field); };
  return read_record(in, BUILDS_TEXT, members, elements);
}

bool read_app_release(JsonReader& in, AppRelease& out) {
  std::optional<Builds>* builds[] = {&out.mac, &out.windows, &out.linux};
  auto field = [&](std::size_t i) {
    if (i == 0) return read_text(in, out.version);
    return deserialize_builds(in, *builds[i - 1]);
  };
  auto members = [&] {
    std::array<bool, 4> seen{};
    return read_members(in, APP_RELEASE_KEYS, seen, field) && check_required(in, APP_RELEASE_KEYS, seen, 1);
  };
  // The three builds have a default: an array may end before any of them.
  auto elements = [&] { return read_elements(in, 4, 1, APP_RELEASE_ARRAY, field); };
  return read_record(in, APP_RELEASE_TEXT, members, elements);
}

bool read_releases_record(JsonReader& in, Releases& out) {
  auto field = [&](std::size_t) { return deserialize_apps(in, out.apps); };
  auto members = [&] {
    std::array<bool, 1> seen{};
    return read_members(in, RELEASES_KEYS, seen, field);
  };
  // `apps` has a default: an empty array is a whole feed.
  auto elements = [&] { return read_elements(in, 1, 0, "", field); };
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
