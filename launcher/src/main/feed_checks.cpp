#include "main/feed_checks.h"

namespace pelmor {

void start_check(AppState& state) {
  state.list_error.reset();
  if (!state.services.start_fetch(state.sender, state.context)) {
    // The system refused a thread: no answer will come. Nothing is shown for
    // it, but a check the user started must not stay "checking" for good.
    state.check_started.reset();
  }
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
