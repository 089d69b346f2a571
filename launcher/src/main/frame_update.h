// The state side of one frame: applying the workers' messages and timing a
// check that the user started, ending with the "Checked just now" sentence.
// UI-free.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "install/feed.h"
#include "install/worker_msg.h"
#include "main/app_state.h"
#include "platform/gui_context.h"

namespace pelmor {

// The shortest time for which a user-started check is shown as running.
inline constexpr std::chrono::nanoseconds CHECK_MIN_DURATION{600'000'000};

// Applies one message to the state. A row index that names no row changes
// nothing.
void apply_message(AppState& state, WorkerMsg message);

// Receives and applies every pending message without blocking.
void drain_messages(AppState& state);

// What the timing rule decides for one frame.
struct CheckTiming {
  bool checking = false;
  std::optional<std::chrono::nanoseconds> repaint_after;  // ask for a frame after this long
  bool finished = false;  // the user check is over in this frame
};

// The timing rule for a check started at `started` (none: no user check),
// given whether a feed result arrived since and the current instant. A clock
// standing before `started` counts as no time elapsed.
CheckTiming check_timing(std::optional<SteadyTime> started, bool loaded, SteadyTime now);

// Applies the timing rule to the state: asks `frame_context` for the repaint,
// ends a finished check and builds its summary. Returns this frame's
// `checking`.
bool apply_check_timing(AppState& state, const GuiContext& frame_context);

// "{name} {published version}" for every row with a recorded version that the
// feed has a newer version of, in row order.
std::vector<std::string> summary_items(const std::vector<AppRow>& rows, const Releases& releases);

// The "Checked just now" sentence for these items.
std::string summary_text(const std::vector<std::string>& items);

// Drains the channel and applies the timing rule; returns `checking`.
bool update_state(AppState& state, const GuiContext& frame_context);

}  // namespace pelmor
