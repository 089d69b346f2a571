// Everything an install worker is given.
#pragma once

#include <cstddef>
#include <string>

#include "install/catalog_entry.h"
#include "install/feed.h"
#include "install/target_platform.h"
#include "install/worker_msg.h"
#include "platform/gui_context.h"

namespace pelmor {

struct InstallJob {
  MsgSender sender;
  // The feed's record of the download: its url, size and sha256.
  File file;
  std::string version;
  CatalogEntry entry;
  GuiContext context;
  std::size_t index = 0;
  // Windows unless whoever builds the job sets another platform.
  Platform platform = Platform::Windows;
};

}  // namespace pelmor
