// Putting one verified download in place as an installed app, by the steps of
// one platform, and running the external programs those steps need.
#pragma once

#include <filesystem>
#include <string>
#include <variant>

#include "install/catalog_entry.h"
#include "install/target_platform.h"
#include "install/user_message.h"
#include "platform/process.h"

namespace pelmor {

// The path of what was installed (a program file, or an app bundle on macOS),
// or the message for the user.
using InstallResult = std::variant<std::filesystem::path, UserMessage>;

// Success, or the message for the user.
using StepResult = std::variant<std::monostate, UserMessage>;

// Installs `download` for `entry` by the steps of `platform` (Mac, Windows,
// any other code Linux). `work_dir` is the attempt's work folder, which the
// caller removes afterwards. Blocks while external programs run.
InstallResult install_build(const CatalogEntry& entry, Platform platform,
                            const std::filesystem::path& download,
                            const std::filesystem::path& work_dir);

// Runs `command` to its end (no time-out). Success only when it started and
// exited with code 0; otherwise `context`, a sentence about the app without
// its full stop ("Pelmor Postra could not be installed"), finished with one.
StepResult run_step(const Command& command, const std::string& context);

}  // namespace pelmor
