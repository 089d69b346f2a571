#include "platform/url_opener_xdg.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/process.h"
#include "platform/url_opener.h"

namespace pelmor {

namespace {

// xdg-open's exit code, handed from the thread that waits for it.
struct Report {
  std::mutex mutex;
  std::condition_variable arrived;
  bool done = false;
  std::optional<int> exit_code;
};

}  // namespace

// Inside a desktop environment xdg-open hands the address to the default
// browser and exits at once. Without one it runs the browser itself, in the
// foreground, and exits only when the browser does; waiting for that would
// freeze the window for as long as the browser runs. So xdg-open is waited for
// on a thread of its own, which also reaps it, and the window waits only a
// few seconds for its report.
bool open_url_waiting_at_most(const std::string& url, std::chrono::milliseconds wait) {
  const Command command{"xdg-open", {url}};
  auto report = std::make_shared<Report>();
  try {
    std::thread([report, command] {
      const std::optional<int> exit_code = run_and_wait(command);
      {
        std::lock_guard lock(report->mutex);
        report->done = true;
        report->exit_code = exit_code;
      }
      report->arrived.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    // No thread to spare: wait here, however long xdg-open takes.
    return run_and_wait(command) == 0;
  }
  std::unique_lock lock(report->mutex);
  if (!report->arrived.wait_for(lock, wait, [&] { return report->done; })) return true;
  return report->exit_code == 0;
}

bool open_url(const std::string& url) { return open_url_waiting_at_most(url, XDG_OPEN_REPORT_WAIT); }

}  // namespace pelmor
