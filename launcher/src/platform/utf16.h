// UTF-8 <-> UTF-16 for the Win32 calls, which take and give UTF-16 while
// everything the launcher holds is UTF-8. Windows only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pelmor {

// None when `text` is not well-formed UTF-8.
std::optional<std::wstring> utf8_to_utf16(std::string_view text);

// Never fails: a lone surrogate, which Windows allows in names and values, is
// written as the three bytes UTF-8 would give it (WTF-8). The result is then
// not valid UTF-8, so every UTF-8 check downstream sees that it was not
// valid Unicode.
std::string utf16_to_utf8(std::wstring_view text);

}  // namespace pelmor
