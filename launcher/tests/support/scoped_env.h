// Environment changes for the length of one test, undone in reverse order.
// Changing the environment is not safe while other threads read it: use it
// only in a test's own thread, before starting workers.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/env.h"

namespace pelmor::test {

// Sets or removes a variable of this process's environment, where get_env
// and child processes see it. One file per OS (support/env_edit_*.cpp).
void set_env_var(const std::string& name, const std::string& value);
void unset_env_var(const std::string& name);

class ScopedEnv {
 public:
  ScopedEnv() = default;
  // One variable set (or, with none, unset) for the scope.
  ScopedEnv(const std::string& name, const std::optional<std::string>& value) {
    if (value) {
      set(name, *value);
    } else {
      unset(name);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  ~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        set_env_var(it->first, *it->second);
      } else {
        unset_env_var(it->first);
      }
    }
  }

  void set(const std::string& name, const std::string& value) {
    save(name);
    set_env_var(name, value);
  }
  void unset(const std::string& name) {
    save(name);
    unset_env_var(name);
  }
  // No proxy from the surroundings: tests talk to 127.0.0.1 directly.
  void clear_proxies() {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                             "no_proxy", "NO_PROXY"}) {
      unset(name);
    }
  }

 private:
  void save(const std::string& name) {
    saved_.emplace_back(name, get_env(name.c_str()));
  }

  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace pelmor::test
