// The launcher as a user meets it: the real program on an X display without a
// window manager, reading the sample releases feed over HTTP on 127.0.0.1,
// with every user folder in a fresh temporary folder. The test clicks the
// buttons it finds on screenshots of the window (by their colours: accent
// fill for the primary buttons, a light border for the secondary ones):
// Install on each app (both Windows kinds, program file and installer), then
// Check again, Update, and Open.
//
// The screenshots at each stage stay in the build folder, under
// launcher/tests/artifacts/e2e-*.png.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fs_fixtures.h"
#include "install/installed.h"
#include "launcher_page.h"
#include "sample_feed.h"
#include "screenshot.h"
// Xlib last: its macros clash with names in the headers above.
#include "window_driver.h"

namespace pelmor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using page::Page;

// Generous: a loaded machine running the suite in parallel is slow.
constexpr auto WINDOW_TIMEOUT = 20s;
constexpr auto INSTALL_TIMEOUT = 30s;
constexpr auto PAGE_TIMEOUT = 15s;

struct AppOnDisk {
  std::string key;
  std::string name;
  fs::path program;  // relative to LOCALAPPDATA
};

// The catalogue's rows, top to bottom, and where each app's program goes.
const std::vector<AppOnDisk> APPS = {
    {"word", "Pelmor Scrivo", fs::path("Programs") / "Pelmor Scrivo" / "pelmor-scrivo.exe"},
    {"pdf", "Pelmor Folvo", fs::path("Programs") / "Pelmor Folvo" / "pelmor-folvo.exe"},
    {"mail", "Pelmor Postra", fs::path("Pelmor Postra") / "pelmor-postraweb.exe"},
};

class EndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr) << "this test runs on an X display (xvfb-run)";
    for (const char* tool : {"import", "xdotool"}) {
      ASSERT_EQ(run_and_wait(Command{tool, {"-version"}}), 0) << tool << " is missing: scripts/install-deps.sh";
    }
    for (const char* sub : {"feed", "AppData/Roaming", "AppData/Local", "home", "config", "tmp"}) {
      fs::create_directories(root_ / sub);
    }
    ASSERT_TRUE(feed_.start(0).has_value());
    driver_.clear_artifacts();

    // What the launcher reads; it inherits the test's environment.
    set("PELMOR_RELEASES", feed_.feed_url());
    set("APPDATA", (root_ / "AppData/Roaming").string());
    set("LOCALAPPDATA", local());
    set("HOME", (root_ / "home").string());
    set("XDG_CONFIG_HOME", (root_ / "config").string());
    set("TMPDIR", (root_ / "tmp").string());
    env_.clear_proxies();
    env_.unset("ProgramFiles");
    env_.unset("USERPROFILE");
    launcher_ = std::make_unique<probe::Launcher>(PELMOR_LAUNCHER_PATH, std::vector<std::string>{},
                                                  std::getenv("DISPLAY"));
  }

  void TearDown() override {
    launcher_.reset();
    if (display_ != nullptr) XCloseDisplay(display_);
  }

  void set(const std::string& name, const std::string& value) { env_.set(name, value); }
  fs::path local() const { return root_ / "AppData/Local"; }
  fs::path config() const { return root_ / "AppData/Roaming/Pelmor"; }

  std::string installed_version(const std::string& key) const {
    const InstalledVersions versions = load_installed(config());
    auto it = versions.find(key);
    return it == versions.end() ? std::string() : it->second;
  }
  std::string opened_log() const {
    std::error_code ec;
    return fs::exists(feed_.log_path(), ec) ? test::read_file(feed_.log_path()) : std::string();
  }

  test::TempDir root_;
  drive::Driver driver_{root_ / "shot.png", PELMOR_ARTIFACTS_DIR, "e2e-", {50ms, "0.1", "0.05", "0.2"}};
  sample::SampleFeed feed_{root_ / "feed"};
  test::ScopedEnv env_;
  std::unique_ptr<probe::Launcher> launcher_;
  Display* display_ = nullptr;
};

TEST_F(EndToEnd, InstallEachAppCheckAgainUpdateAndOpen) {
  ASSERT_TRUE(driver_.find_window(display_, *launcher_, WINDOW_TIMEOUT))
      << "no window appeared; stderr: " << launcher_->err();

  // Once the first check has answered, every row offers Install.
  auto page = driver_.look_until(WINDOW_TIMEOUT, [](const Page& p) {
    for (std::size_t row = 0; row < APPS.size(); ++row) {
      if (!p.primary_of(row) || p.update_of(row)) return false;
    }
    return true;
  });
  ASSERT_TRUE(page);
  driver_.keep("1-start.png");

  for (std::size_t row = 0; row < APPS.size(); ++row) {
    const AppOnDisk& app = APPS[row];
    SCOPED_TRACE(app.name);
    driver_.click(*page->primary_of(row));
    const fs::path program = local() / app.program;
    ASSERT_TRUE(probe::eventually(INSTALL_TIMEOUT, [&] {
      std::error_code ec;
      return installed_version(app.key) == "1.0.0" && fs::exists(program, ec);
    })) << "not installed; installed.json: " << installed_version(app.key) << "; stderr: " << launcher_->err();

    const sample::Download& served = feed_.download(app.key, "1.0.0");
    const sample::SampleApp& sample_app = sample::sample_apps().at(row);
    EXPECT_EQ(test::read_file(program),
              sample_app.installer ? sample::program_script(sample_app, "1.0.0", feed_.log_path()) : served.body);
    // The row is back to one primary button: Open.
    page = driver_.look_until(PAGE_TIMEOUT, [&](const Page& p) { return p.primary_of(row).has_value(); });
    ASSERT_TRUE(page);
  }
  // The work folders went with their attempts.
  for (const AppOnDisk& app : APPS) EXPECT_FALSE(fs::exists(root_ / "tmp" / ("pelmor-launcher-" + app.key)));
  driver_.keep("2-installed.png");

  // Every app's download was served in full, so the feed now has 1.1.0 of
  // each: after Check again, every row offers Update beside Open, and the
  // subtitle gives the check's summary.
  const std::vector<std::uint8_t> subtitle_before = page->image.crop(page->below_header());
  const std::vector<std::uint8_t> beside_before = page->image.crop(page->beside_check_again());
  driver_.click(*page->check_again);
  page = driver_.look_until(PAGE_TIMEOUT, [&](const Page& p) {
    if (p.below_header().height() <= 0) return false;
    for (std::size_t row = 0; row < APPS.size(); ++row) {
      if (!p.update_of(row)) return false;
    }
    // The check has ended (no spinner beside the button) and its summary
    // replaced the subtitle.
    return p.image.crop(p.beside_check_again()) == beside_before &&
           p.image.crop(p.below_header()) != subtitle_before;
  });
  ASSERT_TRUE(page);
  driver_.keep("3-checked.png");

  // Update the first app: the new program replaces the old, which stays as
  // <id>.old.exe.
  driver_.click(*page->update_of(0));
  const fs::path word = local() / APPS[0].program;
  ASSERT_TRUE(probe::eventually(INSTALL_TIMEOUT, [&] { return installed_version("word") == "1.1.0"; }));
  EXPECT_EQ(test::read_file(word), feed_.download("word", "1.1.0").body);
  EXPECT_EQ(test::read_file(fs::path(word).replace_extension("old.exe")), feed_.download("word", "1.0.0").body);
  page = driver_.look_until(PAGE_TIMEOUT, [](const Page& p) {
    return p.primary_of(0) && !p.update_of(0) && p.update_of(1) && p.update_of(2);
  });
  ASSERT_TRUE(page);

  // Open starts the installed programs: the updated one and the one that
  // the installer put in place.
  driver_.click(*page->primary_of(0));
  driver_.click(*page->primary_of(2));
  EXPECT_TRUE(probe::eventually(INSTALL_TIMEOUT, [&] {
    const std::string log = opened_log();
    return log.find("opened Pelmor Scrivo 1.1.0\n") != std::string::npos &&
           log.find("opened Pelmor Postra 1.0.0\n") != std::string::npos;
  })) << "opened.log: " << opened_log();
  page = driver_.look_until(PAGE_TIMEOUT, [](const Page&) { return true; });
  driver_.keep("4-updated-and-opened.png");

  probe::close_like_a_user(display_, driver_.window());
  EXPECT_EQ(launcher_->wait_for_exit(10s), 0) << launcher_->how_it_ended();
}

}  // namespace
}  // namespace pelmor
