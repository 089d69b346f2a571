// Stand-ins for what the application state reaches outside itself: a clock
// that moves only when told, a record of the feed checks started (with the
// sender each got, so a test can answer for the worker), a record of the
// install jobs started (or a system that refuses their threads), a count of
// the searches for installed apps, and a GUI context that records repaints.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "install/install_job.h"
#include "install/worker_msg.h"
#include "main/app_state.h"
#include "platform/gui_context.h"
#include "support/recording_repaint.h"

namespace pelmor::test {

struct StartedCheck {
  MsgSender sender;
  GuiContext context;
};

// Owns the fakes; services() hands out functions that refer back to it, so it
// must outlive the state they are given to.
struct FakeWorld {
  SteadyTime now = SteadyTime{} + std::chrono::hours(1);
  std::vector<StartedCheck> checks;
  std::vector<InstallJob> installs;
  bool refuse_install_threads = false;
  bool refuse_fetch_threads = false;
  int searches = 0;
  std::shared_ptr<RecordingRepaintTarget> repaint = std::make_shared<RecordingRepaintTarget>();

  GuiContext context() const { return GuiContext(repaint); }

  Services services() {
    return Services{
        .now = [this] { return now; },
        .start_fetch = [this](MsgSender sender, GuiContext context) {
          if (refuse_fetch_threads) return false;
          checks.push_back(StartedCheck{std::move(sender), std::move(context)});
          return true;
        },
        .start_install = [this](InstallJob job) {
          if (refuse_install_threads) return false;
          installs.push_back(std::move(job));
          return true;
        },
        .find_installed = [this](std::vector<AppRow>&) { ++searches; },
    };
  }

  void advance(std::chrono::nanoseconds by) { now += by; }
};

}  // namespace pelmor::test
