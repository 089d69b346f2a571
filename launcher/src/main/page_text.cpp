#include "main/page_text.h"

namespace pelmor {

std::string_view subtitle_text(bool checking, const std::optional<std::string>& check_message) {
  if (checking) return "Checking for new versions";
  if (check_message) return *check_message;
  return "Install, update and open the Pelmor apps on this computer.";
}

}  // namespace pelmor
