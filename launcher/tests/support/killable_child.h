// A child program that a test ends abruptly, as a crash or the task manager
// would end a launcher: SIGKILL on POSIX, TerminateProcess on Windows, so
// that none of the child's own clean-up runs. One file per OS
// (support/killable_child_*.cpp).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace pelmor::test {

class KillableChild {
 public:
  // Starts `program` with `args` (on Windows each is quoted as it stands:
  // no quote or trailing backslash in them); throws when it cannot start.
  KillableChild(const std::filesystem::path& program, const std::vector<std::string>& args);
  // Kills it, if that has not been done, and waits until it has gone.
  ~KillableChild();
  KillableChild(const KillableChild&) = delete;
  KillableChild& operator=(const KillableChild&) = delete;

  void kill();

 private:
  std::intptr_t process_;
};

}  // namespace pelmor::test
