// Child processes: run a program and wait for its exit code, or start one and
// forget it. No shell is involved; the child inherits the standard streams,
// the environment and the current folder, and no other open file or socket of
// the launcher. A bare program name is looked up on PATH. One implementation
// per OS.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pelmor {

struct Command {
  std::filesystem::path program;
  std::vector<std::string> args;
};

// The exit code; none when the program could not be started or waited for
// (a program ended by a signal also gives none).
std::optional<int> run_and_wait(const Command& command);

// True when the program started; it is not waited for.
bool start_detached(const Command& command);

}  // namespace pelmor
