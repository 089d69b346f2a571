/*
 * Reads environment variables with getenv, copying the bytes unchanged into a string or a path.
 */
#include "platform/env.h"

#include <cstdlib>

namespace pelmor {

std::optional<std::string> get_env(const char* name) {
  const char* value = std::getenv(name);
  // Unset gives none; a variable set to empty text gives an empty value.
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::filesystem::path> get_env_path(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::filesystem::path(value);
}

}  // namespace pelmor
