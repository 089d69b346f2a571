// The texts the page picks from the application state. UI-free.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pelmor {

// The line under the title.
std::string_view subtitle_text(bool checking, const std::optional<std::string>& check_message);

}  // namespace pelmor
