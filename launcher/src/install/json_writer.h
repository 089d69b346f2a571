// Writing JSON strings: the escapes of the installed-versions record, also
// used where the reader names a string in a message.
#pragma once

#include <string>
#include <string_view>

namespace pelmor {

// Appends `s` as a JSON string: between double quotes, with \" and \\, the
// control characters 0x08, 0x09, 0x0A, 0x0C, 0x0D as \b \t \n \f \r, every
// other byte below 0x20 as \u00xx (lower-case hex), and everything else
// (0x7F, "/" and all non-ASCII text included) unchanged.
void append_json_string(std::string& out, std::string_view s);

}  // namespace pelmor
