// The install worker: downloads one app's file, checks its SHA-256, installs
// it and records it, reporting through messages. No UI headers.
#pragma once

#include <string>
#include <string_view>

#include "install/install_job.h"
#include "platform/http_client.h"
#include "platform/path_seam.h"

namespace pelmor {

// The download's file name in the work folder: the url after its last "/",
// with "%20" as a blank; "download" when that is no single file name, or not
// one this system can hold, or is "unpacked", the name of the folder an
// archive is unpacked into.
std::string download_file_name(std::string_view url);

// `http` is the client's configuration; tests lower its time-outs or trust
// their own server through it.
void download_and_install(InstallJob job, const HttpOptions& http = {});

// The body of an install thread.
void install_thread_main(InstallJob job);

// Tests act on the download at its most exposed moment: written and closed,
// not yet opened again to be checked and installed, with the download's
// path, on the attempt's thread.
struct InstallWorkerTesting {
  static PathSeam& after_download_written();
};

}  // namespace pelmor
