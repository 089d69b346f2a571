/*
 * Creates the application object that the shell drives, through LauncherApp::create.
 */
#include "main/app_factory.h"

#include "main/launcher_app.h"

namespace pelmor {

std::unique_ptr<ShellApp> make_app(const CreationContext& context) { return LauncherApp::create(context); }

}  // namespace pelmor
