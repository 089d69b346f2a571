#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "platform/utf16.h"
#include "support/scoped_env.h"

namespace pelmor::test {
namespace {

// Also called from destructors, so a failure ends the test program loudly
// instead of throwing.
[[noreturn]] void fail(const char* what, const std::string& name) {
  std::fprintf(stderr, "%s %s\n", what, name.c_str());
  std::abort();
}

std::wstring wide(const std::string& text) {
  auto converted = utf8_to_utf16(text);
  if (!converted) fail("not UTF-8:", text);
  return *converted;
}

}  // namespace

// The Win32 environment, which get_env reads; the C runtime's copy (getenv)
// is not what the launcher or its children see.
void set_env_var(const std::string& name, const std::string& value) {
  if (!SetEnvironmentVariableW(wide(name).c_str(), wide(value).c_str())) {
    fail("cannot set", name);
  }
}

void unset_env_var(const std::string& name) { SetEnvironmentVariableW(wide(name).c_str(), nullptr); }

}  // namespace pelmor::test
