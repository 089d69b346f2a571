// The install worker: downloads one app's file, checks its SHA-256, installs
// it and records it, reporting through messages. No UI headers.
#pragma once

#include <string>
#include <string_view>

#include "install/install_job.h"

namespace pelmor {

// The download's file name in the work folder: the url after its last "/",
// with "%20" as a blank; "download" when that is no single file name or is
// "unpacked", the name of the folder an archive is unpacked into.
std::string download_file_name(std::string_view url);

void download_and_install(InstallJob job);

// The body of an install thread.
void install_thread_main(InstallJob job);

}  // namespace pelmor
