// Starting feed checks from the window: the one at start-up and the ones the
// "Check again" control asks for. UI-free.
#pragma once

#include "main/app_state.h"

namespace pelmor {

// Clears the list error and starts one feed-check worker with copies of the
// window's sender and GUI context. Touches nothing else.
void start_check(AppState& state);

// What a click on "Check again" does: marks the start of a user check, clears
// the texts of the last one, finds the installed apps again and starts the
// check. The last feed read stays, so the rows keep showing it meanwhile.
void begin_user_check(AppState& state);

}  // namespace pelmor
