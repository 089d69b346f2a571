#include "main/feed_checks.h"

namespace pelmor {

void start_check(AppState& state) {
  state.list_error.reset();
  state.services.start_fetch(state.sender, state.context);
}

void begin_user_check(AppState& state) {
  state.check_started = state.services.now();
  state.loaded = false;
  state.check_message.reset();
  state.notice.reset();
  state.services.find_installed(state.rows);
  start_check(state);
}

}  // namespace pelmor
