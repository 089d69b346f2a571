/*
 * Turns worker messages into row and state changes and times user-started checks. Each frame,
 * update_state drains the channel first, so a feed result that has arrived sets loaded before the
 * timing rule looks at it. The rule keeps the check showing for at least CHECK_MIN_DURATION. When
 * the check ends with a feed and no list error, the rule writes the summary sentence from the
 * rows' recorded versions.
 */
#include "main/frame_update.h"

#include <type_traits>
#include <utility>

#include "install/version.h"

namespace pelmor {

namespace {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

AppRow* row_at(AppState& state, std::size_t index) {
  return index < state.rows.size() ? &state.rows[index] : nullptr;
}

// Either outcome sets loaded, which ends the waiting phase of check_timing; a failed read keeps
// the earlier releases.
void apply_releases(AppState& state, WorkerMsg::Releases& message) {
  if (auto* feed = std::get_if<Releases>(&message.result)) {
    state.releases = std::move(*feed);
  } else {
    state.list_error = std::move(std::get<UserMessage>(message.result).text);
  }
  state.loaded = true;
}

void apply_finished(AppState& state, WorkerMsg::Finished& message) {
  AppRow* row = row_at(state, message.index);
  if (row == nullptr) return;
  row->state = Idle{};
  if (auto* installed = std::get_if<InstalledVersion>(&message.outcome)) {
    state.notice = Notice{row->entry.name + " " + installed->version + " is installed.", false};
  } else {
    state.notice = Notice{std::move(std::get<UserMessage>(message.outcome).text), true};
  }
  // Runs after every finished install, succeeded or failed, so the rows and a later summary see
  // the file as it now is.
  state.services.find_installed(state.rows);
}

}  // namespace

void apply_message(AppState& state, WorkerMsg message) {
  std::visit(Overloaded{
                 [&](WorkerMsg::Releases& m) { apply_releases(state, m); },
                 [&](WorkerMsg::Progress& m) {
                   if (AppRow* row = row_at(state, m.index)) row->state = Downloading{m.done, m.total};
                 },
                 [&](WorkerMsg::Installing& m) {
                   if (AppRow* row = row_at(state, m.index)) row->state = Installing{};
                 },
                 [&](WorkerMsg::Finished& m) { apply_finished(state, m); },
             },
             message.value);
}

void drain_messages(AppState& state) {
  // The window holds a sender of its own, so the channel never reports itself
  // disconnected while it lives; either report ends the drain.
  for (;;) {
    std::optional<WorkerMsg> message;
    if (state.receiver.try_recv(message) != RecvStatus::Message) return;
    apply_message(state, std::move(*message));
  }
}

CheckTiming check_timing(std::optional<SteadyTime> started, bool loaded, SteadyTime now) {
  if (!started) return {};
  if (!loaded) return CheckTiming{true, std::nullopt, false};
  // Example: started at t and now at t+250 ms with the feed loaded gives repaint_after 350 ms; at
  // t+600 ms or later the check finishes.
  const std::chrono::nanoseconds elapsed =
      now < *started ? std::chrono::nanoseconds::zero()
                     : std::chrono::duration_cast<std::chrono::nanoseconds>(now - *started);
  if (elapsed < CHECK_MIN_DURATION) {
    return CheckTiming{true, CHECK_MIN_DURATION - elapsed, false};
  }
  return CheckTiming{false, std::nullopt, true};
}

bool apply_check_timing(AppState& state, const GuiContext& frame_context) {
  if (!state.check_started) return false;
  const CheckTiming timing = check_timing(state.check_started, state.loaded, state.services.now());
  // Asked only while waiting out the minimum time, so the frame that finishes the check comes even
  // without input.
  if (timing.repaint_after) frame_context.request_repaint_after(*timing.repaint_after);
  if (timing.finished) {
    state.check_started.reset();
    // A failed check still ends its timer, but check_message stays unset, since begin_user_check
    // cleared it.
    if (!state.list_error && state.releases) {
      state.check_message = summary_text(summary_items(state.rows, *state.releases));
    }
  }
  return timing.checking;
}

std::vector<std::string> summary_items(const std::vector<AppRow>& rows, const Releases& releases) {
  std::vector<std::string> items;
  for (const AppRow& row : rows) {
    // A row with no recorded version never counts, even when its file exists.
    if (!row.installed_version) continue;
    const auto it = releases.apps.find(row.entry.key);
    if (it == releases.apps.end()) continue;
    if (!is_newer(it->second.version, *row.installed_version)) continue;
    items.push_back(row.entry.name + " " + it->second.version);
  }
  return items;
}

std::string summary_text(const std::vector<std::string>& items) {
  if (items.empty()) return "Checked just now. Everything on this computer is up to date.";
  if (items.size() == 1) return "Checked just now. " + items.front() + " is out.";
  std::string first;
  // Example: items A, B and C give "A, B", then " and C are out."
  for (std::size_t i = 0; i + 1 < items.size(); ++i) {
    if (i > 0) first += ", ";
    first += items[i];
  }
  return "Checked just now. " + first + " and " + items.back() + " are out.";
}

bool update_state(AppState& state, const GuiContext& frame_context) {
  drain_messages(state);
  return apply_check_timing(state, frame_context);
}

}  // namespace pelmor
