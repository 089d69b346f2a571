/*
 * Sets and removes process environment variables through the C library's setenv and unsetenv.
 */
#include <stdlib.h>

#include "support/scoped_env.h"

namespace pelmor::test {

void set_env_var(const std::string& name, const std::string& value) {
  setenv(name.c_str(), value.c_str(), 1);
}

void unset_env_var(const std::string& name) { unsetenv(name.c_str()); }

}  // namespace pelmor::test
