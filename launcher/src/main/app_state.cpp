/*
 * Supplies the default services, which start the feed and install workers on detached threads, and
 * builds the application state from a new worker-message channel and the GUI context. The second
 * constructor takes an existing channel, and it fills one row per catalog entry.
 */
#include "main/app_state.h"

#include <system_error>
#include <thread>
#include <utility>

#include "main/catalog.h"
#include "main/fetch_worker.h"
#include "main/find_installed.h"
#include "main/install_worker.h"

namespace pelmor {

namespace {

bool start_fetch_thread(MsgSender sender, GuiContext context) {
  // Failing to create a thread throws std::system_error, and it is turned into false here so the
  // exception does not reach the caller.
  try {
    // Detached, so the thread runs on after this call returns and nothing joins it.
    std::thread(fetch_thread_main, std::move(sender), std::move(context)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

bool start_install_thread(InstallJob job) {
  try {
    std::thread(install_thread_main, std::move(job)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

}  // namespace

Services default_services() {
  return Services{
      .now = [] { return std::chrono::steady_clock::now(); },
      .start_fetch = start_fetch_thread,
      .start_install = start_install_thread,
      .find_installed = [](std::vector<AppRow>& rows) { find_installed_apps(rows); },
  };
}

AppState::AppState(GuiContext context, Services services)
    : AppState(make_channel<WorkerMsg>(), std::move(context), std::move(services)) {}

AppState::AppState(std::pair<MsgSender, MsgReceiver> channel, GuiContext context, Services services)
    : sender(std::move(channel.first)),
      receiver(std::move(channel.second)),
      context(std::move(context)),
      services(std::move(services)) {
  // Rows follow catalog order, so each row's index matches its entry's position in CATALOG.
  rows.reserve(CATALOG.size());
  for (const CatalogEntry& entry : CATALOG) {
    AppRow row;
    row.entry = entry;
    rows.push_back(std::move(row));
  }
}

}  // namespace pelmor
