// A stand-in for the system's URL opener: an "xdg-open" script first on PATH
// for the length of a test, which records its arguments and exits with a
// given code. Set PATH only in the test's own thread.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "fs_fixtures.h"
#include "support/scoped_env.h"

namespace pelmor::test {

class StandInOpener {
 public:
  explicit StandInOpener(int exit_code) {
    write_script(dir_ / "xdg-open", "printf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args\"\nexit " +
                                        std::to_string(exit_code) + "\n");
    const char* path = std::getenv("PATH");
    env_.set("PATH", dir_.path().string() + (path != nullptr ? ":" + std::string(path) : ""));
  }
  // The arguments of the last run, one a line; empty when it has not run.
  std::string args() const {
    return std::filesystem::exists(dir_ / "args") ? read_file(dir_ / "args") : "";
  }

 private:
  TempDir dir_;
  ScopedEnv env_;
};

}  // namespace pelmor::test
