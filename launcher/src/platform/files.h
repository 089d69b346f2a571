// Opening files and making folders so that nothing else gets hold of them: no
// started program inherits an open file, a probe never writes through a link
// planted at its place, and a private folder is never open to others, not
// even for a moment. One implementation per OS.
#pragma once

#include <cstdio>
#include <filesystem>

namespace pelmor {

enum class OpenMode {
  Read,  // an existing file, for reading
  // An existing file, for reading, held as it is: while it is open nobody may
  // write, rename or delete it (Windows: shared for reading only, so the open
  // also fails while someone has it open for writing). POSIX has no such
  // guard; there it is Read.
  ReadHeld,
  // For writing: created, or emptied when it exists. On Windows others may
  // read it while it is open, but neither write, rename nor delete it.
  Write,
  CreateNew,  // for writing: a new file; fails when anything, a link included, is at the path
};

// The file, opened in binary mode, or null. The handle is not inherited by
// started programs.
std::FILE* open_file(const std::filesystem::path& path, OpenMode mode);

// Makes the folder `path` (its parent must exist), accessible to the current
// user only from the start, whatever its parent lets others do (on Windows:
// an access list of its own for the user, the system and administrators,
// passed on to what is made inside). False when it cannot be made or
// already exists.
bool create_private_folder(const std::filesystem::path& path);

}  // namespace pelmor
