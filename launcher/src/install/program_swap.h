// Swapping a new program file in for the one in place, keeping the previous
// copy beside it. Every step is a rename within one folder, so at any moment
// a whole program, old or new, is at the program's path or at the previous
// copy's path.
#pragma once

#include <filesystem>

namespace pelmor {

enum class SwapResult {
  Done,         // `staged` is now `program`; an earlier program is at `previous`
  ProgramBusy,  // the program in place could not be moved aside; nothing changed
  Failed,       // `staged` could not take its place; the earlier program is back
};

// Moves an existing `program` to `previous` (replacing it), then renames
// `staged` to `program`. When that last rename fails the earlier program is
// moved back. `staged` is left where it is on failure.
SwapResult swap_in_program(const std::filesystem::path& staged,
                           const std::filesystem::path& program,
                           const std::filesystem::path& previous);

}  // namespace pelmor
