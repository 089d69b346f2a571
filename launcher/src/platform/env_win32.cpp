#include <windows.h>

#include <vector>

#include "platform/env.h"
#include "platform/utf16.h"

namespace pelmor {

namespace {

// The value as Windows holds it.
std::optional<std::wstring> get_wide(const char* name) {
  const std::optional<std::wstring> wide_name = utf8_to_utf16(name);
  if (!wide_name || wide_name->empty()) return std::nullopt;
  std::vector<wchar_t> buffer(256);
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD n = GetEnvironmentVariableW(wide_name->c_str(), buffer.data(),
                                            static_cast<DWORD>(buffer.size()));
    if (n == 0) {
      // 0 is both "not set" and "set to the empty text"; only the error tells.
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::wstring();
    }
    // Too small: n is the size needed, with the terminator. The value may
    // grow between calls, hence the loop.
    if (n >= buffer.size()) {
      buffer.resize(n);
      continue;
    }
    return std::wstring(buffer.data(), n);
  }
}

}  // namespace

// The value comes as UTF-16 and is handed on as UTF-8; a lone surrogate in it
// comes out as bytes that are not UTF-8 (see utf16.h), which the feed check
// takes for "not valid Unicode".
std::optional<std::string> get_env(const char* name) {
  const std::optional<std::wstring> value = get_wide(name);
  if (!value) return std::nullopt;
  return utf16_to_utf8(*value);
}

std::optional<std::filesystem::path> get_env_path(const char* name) {
  std::optional<std::wstring> value = get_wide(name);
  if (!value) return std::nullopt;
  return std::filesystem::path(std::move(*value));
}

}  // namespace pelmor
