// Driving the launcher's window as a user does, for the tests that click
// through the real program (the Linux one, or the Windows one under Wine):
// screenshots until the page shows what a step waits for, kept as artefacts,
// and clicks through xdotool.
// Include last: it brings in Xlib, whose macros clash with names elsewhere.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include "launcher_page.h"
#include "platform/process.h"
#include "screenshot.h"
#include "launcher_probe.h"

namespace pelmor::drive {

namespace fs = std::filesystem;

// One X connection for all cases of a suite: an X server may reset when its
// last client leaves, and would then turn the next case away for a moment.
template <class Base = testing::Test>
class SharedDisplay : public Base {
 protected:
  static void SetUpTestSuite() { display_ = XOpenDisplay(nullptr); }
  static void TearDownTestSuite() {
    if (display_ != nullptr) XCloseDisplay(display_);
    display_ = nullptr;
  }
  void SetUp() override { ASSERT_NE(display_, nullptr) << "these tests run on an X display (xvfb-run)"; }
  static inline Display* display_ = nullptr;
};

// How fast a hand moves: the pauses of a click (xdotool's seconds, as text)
// let the window draw a frame between the steps, and screenshots are taken
// `poll` apart. Wine draws more slowly than the Linux program.
struct Pace {
  std::chrono::milliseconds poll;
  std::string point, press, release;
};

// The window of one launcher process, looked at and clicked.
class Driver {
 public:
  // Screenshots go to `shot`; the ones kept go to `artifacts`, named
  // `prefix` followed by the step's name.
  Driver(fs::path shot, fs::path artifacts, std::string prefix, Pace pace)
      : shot_(std::move(shot)), artifacts_(std::move(artifacts)), prefix_(std::move(prefix)),
        pace_(std::move(pace)) {}

  // Only this run's screenshots: the earlier ones of the same prefix go.
  void clear_artifacts() const {
    fs::create_directories(artifacts_);
    for (const auto& entry : fs::directory_iterator(artifacts_)) {
      if (entry.path().filename().string().rfind(prefix_, 0) == 0) fs::remove(entry.path());
    }
  }

  // Waits until `launcher` shows its window; false when it never does.
  bool find_window(Display* display, const probe::Launcher& launcher, std::chrono::milliseconds timeout) {
    launcher_ = &launcher;
    return probe::eventually(timeout, [&] {
      auto found = probe::window_of(display, launcher.pid());
      if (found) window_ = *found;
      return found.has_value();
    });
  }
  Window window() const { return window_; }

  page::Page look() {
    page::Page page(shot::capture(window_, shot_));
    last_ = shot_;
    return page;
  }
  // Screenshots until one shows the three rows and `ready` holds for it; that
  // one. When none does, the last is kept and the test fails.
  std::optional<page::Page> look_until(std::chrono::milliseconds timeout,
                                       const std::function<bool(const page::Page&)>& ready) {
    std::optional<page::Page> page;
    const bool held = probe::eventually(
        timeout,
        [&] {
          page.emplace(look());
          return page->has_rows() && ready(*page);
        },
        pace_.poll);
    if (!held) {
      keep("last.png");
      ADD_FAILURE() << "the window never showed what was expected; last seen: "
                    << (page ? page->describe() : "nothing")
                    << "; stderr: " << (launcher_ != nullptr ? launcher_->err() : std::string());
      return std::nullopt;
    }
    return page;
  }
  void keep(const std::string& name) const {
    std::error_code ec;
    fs::copy_file(last_, artifacts_ / (prefix_ + name), fs::copy_options::overwrite_existing, ec);
  }

  // A user's click: point at the middle of `box`, press, release, then move
  // away so that no button shows its hover look in the next screenshot.
  void click(const shot::Box& box) const {
    const std::string id = std::to_string(window_);
    const auto code = run_and_wait(Command{
        "xdotool",
        {"mousemove", "--window", id, std::to_string(box.cx()), std::to_string(box.cy()), "sleep", pace_.point,
         "mousedown", "1", "sleep", pace_.press, "mouseup", "1", "sleep", pace_.release, "mousemove", "--window",
         id, "1", "1"}});
    ASSERT_EQ(code, 0) << "xdotool failed";
  }

 private:
  fs::path shot_, artifacts_;
  std::string prefix_;
  Pace pace_;
  const probe::Launcher* launcher_ = nullptr;
  Window window_ = 0;
  fs::path last_;
};

}  // namespace pelmor::drive
