/*
 * Reads the /proc/self/exe link for the running program's path; none when reading fails or gives
 * nothing.
 */
#include "platform/exe_path.h"

#include <system_error>

namespace pelmor {

std::optional<std::filesystem::path> current_exe_path() {
  std::error_code ec;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || path.empty()) return std::nullopt;
  return path;
}

}  // namespace pelmor
