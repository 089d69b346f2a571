#include "main/fetch_worker.h"

#include <cstddef>
#include <string>
#include <utility>
#include <variant>

#include "install/feed.h"
#include "main/build_settings.h"
#include "platform/env.h"
#include "platform/http_client.h"
#include "platform/utf8.h"

namespace pelmor {

namespace {

constexpr std::size_t FEED_SIZE_LIMIT = 10'485'760;
constexpr const char* CONNECTION_FAILED = "The list of apps could not be read. Check the internet connection.";

// The variable replaces the whole address, unchanged, even when empty; a value
// that is not text counts as unset.
std::string feed_address() {
  if (auto value = get_env("PELMOR_RELEASES"); value && is_valid_utf8(*value)) return *value;
  return RELEASES_URL;
}

std::variant<Releases, UserMessage> check_feed(const HttpOptions& http) {
  auto requested = http_get(feed_address(), http);
  if (std::holds_alternative<RequestFailed>(requested)) {
    return UserMessage{CONNECTION_FAILED};
  }
  std::variant<std::string, ReadFailed> body;
  {
    HttpResponse response = std::get<HttpResponse>(std::move(requested));
    body = response.read_text(FEED_SIZE_LIMIT);
  }
  if (std::holds_alternative<ReadFailed>(body)) {
    return UserMessage{"The list of apps could not be read."};
  }
  auto read = read_releases(std::get<std::string>(body));
  if (auto* error = std::get_if<ReadError>(&read)) return UserMessage{error->text()};
  return std::get<Releases>(std::move(read));
}

// Out of memory, say: the check fails like one that got no answer, instead of
// ending the launcher.
std::variant<Releases, UserMessage> guarded_check(const HttpOptions& http) {
  try {
    return check_feed(http);
  } catch (...) {
    return UserMessage{CONNECTION_FAILED};
  }
}

}  // namespace

void fetch_releases(MsgSender sender, GuiContext context, const HttpOptions& http) {
  try {
    // A send fails only when the window has gone; the message is then
    // dropped and the repaint request is harmless.
    sender.send(WorkerMsg{WorkerMsg::Releases{guarded_check(http)}});
    context.request_repaint();
  } catch (...) {
    // Not even the message could be made: nothing is left to tell.
  }
}

void fetch_thread_main(MsgSender sender, GuiContext context) {
  fetch_releases(std::move(sender), std::move(context));
}

}  // namespace pelmor
