// Where the process looks for a library that it, or a library it uses, loads
// by name alone. One implementation per OS.
#pragma once

namespace pelmor {

// Called first thing in main, before anything loads a library. On Windows a
// DLL named without a folder is from then on taken from the system folder
// only: never from the program's own folder (often Downloads, where a file
// of any name may be waiting) nor from the current one. Nothing to do
// elsewhere.
void load_libraries_from_system_folder_only();

}  // namespace pelmor
