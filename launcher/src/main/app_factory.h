// Builds the application object that the window shell drives. The one place
// that names the application type, so main and the shell stay independent of it.
#pragma once

#include <memory>

#include "main/window_shell.h"

namespace pelmor {

std::unique_ptr<ShellApp> make_app(const CreationContext& context);

}  // namespace pelmor
