// The install worker: downloads one app's file, checks its SHA-256, installs
// it and records it, reporting through messages. No UI headers.
#pragma once

#include "install/install_job.h"

namespace pelmor {

void download_and_install(InstallJob job);

// The body of an install thread.
void install_thread_main(InstallJob job);

}  // namespace pelmor
