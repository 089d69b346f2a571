#include "install/program_swap.h"

#include <system_error>

#include "platform/file_moves.h"
#include "platform/file_replace.h"

namespace pelmor {

SwapResult swap_in_program(const std::filesystem::path& staged,
                           const std::filesystem::path& program,
                           const std::filesystem::path& previous) {
  namespace fs = std::filesystem;
  std::error_code ec;
  bool had_program = fs::exists(program, ec);
  if (had_program) {
    // On Windows a running program can be renamed but not replaced.
    if (!move_replacing(program, previous)) return SwapResult::ProgramBusy;
  }
  if (move_replacing(staged, program)) {
    // The record written next names this program; after a power cut the
    // renames must be on the disk before it, not after.
    sync_folder(program.parent_path());
    return SwapResult::Done;
  }
  if (had_program) move_replacing(previous, program);
  return SwapResult::Failed;
}

}  // namespace pelmor
