// Renaming and removing files in place, for the program swap and the work
// folder. On Windows these are Win32 calls that wait out another process
// holding the file for a moment (a virus scanner, an indexer) and remove
// read-only files too; the C++ library's own calls do neither there. One
// implementation per OS.
#pragma once

#include <filesystem>

#include "platform/path_seam.h"

namespace pelmor {

// Renames `from` to `to` in one step, replacing a file at `to`. False on
// failure; both are then as they were.
bool move_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes the file at `path` in one attempt, a read-only one too. True when
// nothing is left there, also when there was nothing; a file in use stays.
bool remove_file(const std::filesystem::path& path);

// Removes `path` with everything in it, read-only files included; a link
// inside is removed, never followed. Each folder is emptied through a handle
// held on it, so that one moved, or swapped for a link, once it was listed
// never sends a removal outside the tree (the work folder may lie in a
// temporary folder that others share). True when nothing is left there, also
// when there was nothing.
bool remove_tree(const std::filesystem::path& path);

// Tests act at the moment a folder of a tree being removed has been taken
// hold of and is about to be emptied, with the folder's path, on the
// removing thread.
struct FileMovesTesting {
  static PathSeam& before_emptying();
};

}  // namespace pelmor
