/*
 * Starts a child with posix_spawn, using argv[0] as the path without a PATH search and passing
 * this process's environment. It ends the child with SIGKILL, then waitpid, so no zombie remains.
 */
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <stdexcept>

#include "support/killable_child.h"

extern char** environ;

namespace pelmor::test {

KillableChild::KillableChild(const std::filesystem::path& program, const std::vector<std::string>& args) {
  std::vector<std::string> all{program.string()};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
    throw std::runtime_error("cannot start " + program.string());
  }
  process_ = pid;
}

KillableChild::~KillableChild() { kill(); }

void KillableChild::kill() {
  // process_ is 0 after a kill, so the destructor's call after an explicit kill does nothing.
  if (process_ <= 0) return;
  const auto pid = static_cast<pid_t>(process_);
  ::kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  process_ = 0;
}

}  // namespace pelmor::test
