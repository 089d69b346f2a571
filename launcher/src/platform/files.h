// Opening files and making folders so that nothing else gets hold of them: no
// started program inherits an open file, a probe never writes through a link
// planted at its place, and a private folder is never open to others, not
// even for a moment. One implementation per OS.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "platform/owned_handle.h"
#include "platform/path_seam.h"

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

// A folder that create_private_folder made, held open until this goes out of
// scope. On Windows nobody may rename or remove it meanwhile, and so nobody
// may put a folder of their own at its name: what is made inside it by its
// path lands in it. (On POSIX systems the temporary folder's sticky bit
// keeps others from that.) The folder itself can be removed only once it is
// let go.
void release_held_folder(std::intptr_t handle);
using HeldFolder = OwnedHandle<release_held_folder>;

// Makes the folder `path` (its parent must exist), accessible to the current
// user only from the start, whatever its parent lets others do (on Windows:
// an access list of its own for the user, the system and administrators,
// passed on to what is made inside), and holds it. None when it cannot be
// made or already exists, or when what stands at its path once it is made
// is not a folder of this user's: in a temporary folder that lets others
// remove what is in it, another user may have put their own there in the
// moment between.
std::optional<HeldFolder> create_private_folder(const std::filesystem::path& path);

// Tests act in the moment between the making of a private folder and its
// hold, with the folder's path.
struct FilesTesting {
  static PathSeam& after_folder_made();
};

}  // namespace pelmor
