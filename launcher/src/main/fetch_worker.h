// The feed-check worker: fetches the releases feed once and reports it to the
// window in one message. No UI headers.
#pragma once

#include "install/worker_msg.h"
#include "platform/gui_context.h"
#include "platform/http_client.h"

namespace pelmor {

// One feed check: exactly one WorkerMsg::Releases, then one repaint request.
// `http` is the request's behaviour; only tests change it.
void fetch_releases(MsgSender sender, GuiContext context, const HttpOptions& http = {});

// The body of a feed-check thread.
void fetch_thread_main(MsgSender sender, GuiContext context);

}  // namespace pelmor
