// A lock that other processes of the user see as well as this one's threads,
// held on a lock file: for the steps that two launchers running at once must
// take one after the other. The system lets go of it when the holder ends,
// also when it is killed. One implementation per OS.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "platform/owned_handle.h"

namespace pelmor {

// Lets go of the lock and closes its handle.
void release_file_lock(std::intptr_t handle);

// Held from lock_file until it goes out of scope.
using FileLock = OwnedHandle<release_file_lock>;

// Opens the lock file at `path`, making it when it is missing (its folder
// must exist), and waits until no one else holds it: another process, or
// another FileLock of this process on the same file. None when the file
// cannot be opened or locked, or (on POSIX) is not a file of this user's;
// the lock file is never removed. The handle is not inherited by started
// programs, which would keep the lock after this process ends.
std::optional<FileLock> lock_file(const std::filesystem::path& path);

}  // namespace pelmor
