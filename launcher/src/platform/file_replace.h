// Whole-file replacement that readers never see half done, and flushing a
// file or a folder's entries to the storage device. One implementation per OS.
#pragma once

#include <filesystem>
#include <string_view>

namespace pelmor {

// Writes `content` to a new file beside `path`, flushes it and renames it over
// `path`, so that a reader (or the next run, after a crash or a full disk)
// finds either the old file or the whole new one. False on any failure; the
// new file is removed then and `path` is left as it was.
bool replace_file(const std::filesystem::path& path, std::string_view content);

// Removes the new files that replace_file(path, ...) left beside `path` when
// its process was killed midway. Only for a caller that knows that no
// replace of `path` is under way meanwhile; failures are ignored.
void remove_replace_leftovers(const std::filesystem::path& path);

// Flushes the file's content to the storage device. False on failure.
bool sync_file(const std::filesystem::path& path);

// Flushes the folder's entries, so that a rename done in it survives a power
// cut. False on failure.
bool sync_folder(const std::filesystem::path& folder);

}  // namespace pelmor
