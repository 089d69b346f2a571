#include "platform/file_names.h"

namespace pelmor {

// The url was cut at its last "/"; a backslash or a colon would be a
// separator or a drive on the system the launcher is made for, so such a
// name is refused here too.
bool is_usable_file_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("\\:") == std::string_view::npos;
}

}  // namespace pelmor
