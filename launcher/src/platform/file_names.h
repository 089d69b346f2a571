// Whether a name taken from outside (a url's last segment) can be used as one
// file name in a folder of ours, by this system's rules. One implementation
// per OS.
#pragma once

#include <string_view>

namespace pelmor {

// False for the empty name, "." and "..", a name that holds a path
// separator or a drive colon, and on Windows also for a name that Windows
// forbids or would read as something else: one with ? * < > | " or a control
// character, a device name (NUL, CON, COM1, ..., with any extension and in
// any case), or one ending in a dot or a blank, which Windows strips.
bool is_usable_file_name(std::string_view name);

}  // namespace pelmor
