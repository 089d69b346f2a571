// The feed-check worker: fetches the releases feed once and reports it to the
// window in one message. No UI headers.
#pragma once

#include "install/worker_msg.h"
#include "platform/gui_context.h"

namespace pelmor {

// One feed check: exactly one WorkerMsg::Releases, then one repaint request.
void fetch_releases(MsgSender sender, GuiContext context);

// The body of a feed-check thread.
void fetch_thread_main(MsgSender sender, GuiContext context);

}  // namespace pelmor
