#include "platform/process.h"

#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <system_error>
#include <thread>

extern char** environ;

namespace pelmor {
namespace {

// Spawn attributes, file actions and argument vector for one command. The
// child gets a clean signal mask and the default SIGPIPE action: both are
// properties of whichever launcher thread happens to spawn, not something to
// pass on. It also gets no descriptor beyond the standard three: a download's
// file or a server connection that another thread holds at that moment must
// not stay open in an app or a browser for as long as that runs.
class Spawn {
 public:
  explicit Spawn(const Command& command) : program_(command.program.string()) {
    argv_.reserve(command.args.size() + 2);
    argv_.push_back(program_.data());
    for (const std::string& arg : command.args) argv_.push_back(const_cast<char*>(arg.c_str()));
    argv_.push_back(nullptr);

    attr_ok_ = posix_spawnattr_init(&attr_) == 0;
    if (attr_ok_) {
      sigset_t none, pipe;
      sigemptyset(&none);
      sigemptyset(&pipe);
      sigaddset(&pipe, SIGPIPE);
      posix_spawnattr_setsigmask(&attr_, &none);
      posix_spawnattr_setsigdefault(&attr_, &pipe);
      posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    }
    actions_ok_ = posix_spawn_file_actions_init(&actions_) == 0;
    closes_ok_ = actions_ok_ && posix_spawn_file_actions_addclosefrom_np(&actions_, 3) == 0;
  }
  ~Spawn() {
    if (attr_ok_) posix_spawnattr_destroy(&attr_);
    if (actions_ok_) posix_spawn_file_actions_destroy(&actions_);
  }
  Spawn(const Spawn&) = delete;
  Spawn& operator=(const Spawn&) = delete;

  // The child's pid, or -1. A bare name is looked up on PATH. Without the
  // closing of descriptors the child is not started at all.
  pid_t start() {
    if (!closes_ok_) return -1;
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, program_.c_str(), &actions_, attr_ok_ ? &attr_ : nullptr,
                          argv_.data(), environ);
    return rc == 0 ? pid : -1;
  }

 private:
  std::string program_;
  std::vector<char*> argv_;
  posix_spawnattr_t attr_{};
  bool attr_ok_ = false;
  posix_spawn_file_actions_t actions_{};
  bool actions_ok_ = false;
  bool closes_ok_ = false;
};

bool wait_for(pid_t pid, int& status) {
  for (;;) {
    if (waitpid(pid, &status, 0) == pid) return true;
    if (errno != EINTR) return false;
  }
}

}  // namespace

std::optional<int> run_and_wait(const Command& command) {
  pid_t pid = Spawn(command).start();
  if (pid < 0) return std::nullopt;
  int status = 0;
  if (!wait_for(pid, status)) return std::nullopt;
  if (!WIFEXITED(status)) return std::nullopt;
  return WEXITSTATUS(status);
}

bool start_detached(const Command& command) {
  pid_t pid = Spawn(command).start();
  if (pid < 0) return false;
  // Nobody waits for a started app, so a thread of its own reaps it when it
  // ends; otherwise every closed app would stay behind as a zombie.
  try {
    std::thread([pid] {
      int status = 0;
      wait_for(pid, status);
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: the app still runs, and is only left unreaped.
  }
  return true;
}

}  // namespace pelmor
