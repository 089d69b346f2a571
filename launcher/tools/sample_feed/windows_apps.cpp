/*
 * Finds, reads and rewrites the fixed-size stamp records in the two cross-built Windows programs.
 * Each stamp is located by its magic text padded with zeros to the full magic field. stamps_in
 * reads each record's three texts, and stamped overwrites every record in a copy of the same
 * length. load_windows_builds reads both files and refuses any whose stamp count is not the
 * expected one: one for the program, two for the installer.
 */
#include "windows_apps.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <string_view>

#include "windows_apps/stamp.h"

namespace pelmor::sample {

namespace fs = std::filesystem;

namespace {

// The magic with the zero bytes that pad its field: a match is a whole field.
std::string_view magic_field() {
  // Built once. stamp.h asserts that the magic, with its closing zero, fits the field, so at least
  // one zero follows the magic and a longer text that merely begins with it cannot match.
  static const std::string field = [] {
    std::string f(PELMOR_STAMP_MAGIC_SIZE, '\0');
    std::memcpy(f.data(), PELMOR_STAMP_MAGIC, std::strlen(PELMOR_STAMP_MAGIC));
    return f;
  }();
  return field;
}

// Where each stamp starts.
std::vector<std::size_t> stamp_offsets(const std::string& build) {
  std::vector<std::size_t> offsets;
  const std::string_view magic = magic_field();
  // Each next search starts past the whole record, so nothing inside a found stamp's fields is
  // taken as another stamp. A match too close to the end of the file to hold a full record is
  // skipped.
  for (std::size_t at = build.find(magic); at != std::string::npos; at = build.find(magic, at + PELMOR_STAMP_SIZE)) {
    if (at + PELMOR_STAMP_SIZE <= build.size()) offsets.push_back(at);
  }
  return offsets;
}

std::string field_text(const std::string& build, std::size_t at, std::size_t size) {
  const std::string_view field(build.data() + at, size);
  // Up to the first zero, or the whole field when it holds none.
  return std::string(field.substr(0, field.find('\0')));
}

// Writes `text` into a field, zeros after it; false when it leaves no room for
// the closing zero.
bool set_field(std::string& build, std::size_t at, std::size_t size, const std::string& text) {
  // A text of size - 1 bytes still fits; for the 64-byte name field that is 63. A zero inside the
  // text is refused, since reading the field back would cut it short.
  if (text.size() >= size || text.find('\0') != std::string::npos) return false;
  std::memset(build.data() + at, 0, size);
  std::memcpy(build.data() + at, text.data(), text.size());
  return true;
}

std::variant<std::string, StampError> read_build(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return StampError{"cannot read " + path.string()};
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Reaching the end of the file also sets the stream's fail bit, so only bad() counts as a read
  // error.
  if (in.bad()) return StampError{"cannot read " + path.string()};
  return bytes;
}

}  // namespace

std::vector<Stamp> stamps_in(const std::string& build) {
  std::vector<Stamp> stamps;
  for (std::size_t at : stamp_offsets(build)) {
    stamps.push_back({field_text(build, at + PELMOR_STAMP_NAME_OFFSET, PELMOR_STAMP_NAME_SIZE),
                      field_text(build, at + PELMOR_STAMP_ID_OFFSET, PELMOR_STAMP_ID_SIZE),
                      field_text(build, at + PELMOR_STAMP_VERSION_OFFSET, PELMOR_STAMP_VERSION_SIZE)});
  }
  return stamps;
}

std::variant<std::string, StampError> stamped(const std::string& build, const Stamp& stamp) {
  // The fields are overwritten in place, so the offsets found in `build` hold in the copy too.
  std::string copy = build;
  for (std::size_t at : stamp_offsets(build)) {
    if (!set_field(copy, at + PELMOR_STAMP_NAME_OFFSET, PELMOR_STAMP_NAME_SIZE, stamp.name) ||
        !set_field(copy, at + PELMOR_STAMP_ID_OFFSET, PELMOR_STAMP_ID_SIZE, stamp.id) ||
        !set_field(copy, at + PELMOR_STAMP_VERSION_OFFSET, PELMOR_STAMP_VERSION_SIZE, stamp.version)) {
      return StampError{"the stamp " + stamp.name + " / " + stamp.id + " / " + stamp.version +
                        " does not fit the program's fields"};
    }
  }
  return copy;
}

std::variant<WindowsBuilds, StampError> load_windows_builds(const fs::path& folder) {
  WindowsBuilds builds;
  const struct {
    const char* file;
    std::string* bytes;
    std::size_t stamps;
  } expected[] = {{WINDOWS_PROGRAM_FILE, &builds.program, 1}, {WINDOWS_INSTALLER_FILE, &builds.installer, 2}};
  for (const auto& build : expected) {
    const fs::path path = folder / build.file;
    auto read = read_build(path);
    if (auto* error = std::get_if<StampError>(&read)) return *error;
    *build.bytes = std::move(std::get<std::string>(read));
    // A wrong count means the file is not the build this feed expects.
    const std::size_t found = stamp_offsets(*build.bytes).size();
    if (found != build.stamps) {
      return StampError{path.string() + " holds " + std::to_string(found) + " stamps, not " +
                        std::to_string(build.stamps)};
    }
  }
  return builds;
}

}  // namespace pelmor::sample
