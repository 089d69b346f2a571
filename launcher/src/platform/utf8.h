// UTF-8 checks for text that comes from outside: the environment and
// response bodies.
#pragma once

#include <string>
#include <string_view>

namespace pelmor {

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// Replaces, in place, every byte that is not part of a well-formed UTF-8
// sequence by "?". The length does not change.
void replace_invalid_utf8(std::string& text);

}  // namespace pelmor
