#include "platform/library_search.h"

namespace pelmor {

// The dynamic linker never looks in the program's folder unless the program
// asks for it (an rpath of $ORIGIN), and this one does not.
void load_libraries_from_system_folder_only() {}

}  // namespace pelmor
