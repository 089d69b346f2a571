// The Windows launcher as a user meets it: pelmor-launcher.exe under Wine, on
// an X display without a window manager, reading the sample feed's Windows
// programs over HTTP on 127.0.0.1. Its folders are those of the test's own
// Wine prefix (Wine sets APPDATA, LOCALAPPDATA and TEMP from it). The test
// clicks the buttons it finds on screenshots of the window: About this app on
// an app the feed does not list, a download spoilt on its way, Install on each
// app (both Windows kinds: the program itself, and an installer run with
// "/S"), Check again, Update, and Open.
//
// Given by the environment: PELMOR_WINDOWS_LAUNCHER (the .exe) and WINEPREFIX
// (a prefix whose server and services run; a CTest fixture makes it). The
// screenshots stay in PELMOR_ARTIFACTS_DIR, as wine-e2e-*.png.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "fs_fixtures.h"
#include "install/installed.h"
#include "launcher_page.h"
#include "sample_feed.h"
#include "screenshot.h"
#include "wine_probe.h"
// Xlib last: its macros clash with names in the headers above.
#include "window_driver.h"

namespace pelmor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using page::Page;
using shot::Box;

constexpr shot::Rgb RED{220, 38, 38};

// Generous: Wine on a loaded machine running the suite in parallel is slow.
constexpr auto WINDOW_TIMEOUT = 60s;
constexpr auto INSTALL_TIMEOUT = 60s;
constexpr auto PAGE_TIMEOUT = 30s;

struct AppOnDisk {
  std::string key;
  std::string name;
  std::string id;
  fs::path program;  // relative to %LOCALAPPDATA%
};

// The catalogue's rows, top to bottom, and where each app's program goes.
const std::vector<AppOnDisk> APPS = {
    {"word", "Pelmor Scrivo", "pelmor-scrivo", fs::path("Programs") / "Pelmor Scrivo" / "pelmor-scrivo.exe"},
    {"pdf", "Pelmor Folvo", "pelmor-folvo", fs::path("Programs") / "Pelmor Folvo" / "pelmor-folvo.exe"},
    {"mail", "Pelmor Postra", "pelmor-postraweb", fs::path("Pelmor Postra") / "pelmor-postraweb.exe"},
};

std::string from_env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// A line of red text below the cards: an error notice.
bool shows_error_notice(const Page& p) {
  if (p.cards.empty()) return false;
  const Box below{0, p.cards.back().y1, p.image.width, p.image.height};
  return !shot::regions(p.image, [](shot::Rgb c) { return shot::near(c, RED, 30); }, below).empty();
}

// The secondary button of a row that offers no primary one: About this app.
std::optional<Box> about_of(const Page& p, std::size_t row) {
  if (p.primary_of(row)) return std::nullopt;
  const auto in = p.inside(p.secondary, row);
  if (in.size() != 1) return std::nullopt;
  return in.front();
}

class WineEndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr) << "this test runs on an X display (xvfb-run)";
    for (const char* tool : {"import", "xdotool"}) {
      ASSERT_EQ(run_and_wait(Command{tool, {"-version"}}), 0) << tool << " is missing: scripts/install-deps.sh";
    }
    ASSERT_TRUE(fs::is_regular_file(launcher_exe_)) << "PELMOR_WINDOWS_LAUNCHER names no file";
    ASSERT_TRUE(fs::is_regular_file(prefix_ / "system.reg"))
        << "WINEPREFIX names no Wine prefix: the CTest fixture makes it";
    local_ = wine::prefix_folder(prefix_, "LOCALAPPDATA");
    config_ = wine::prefix_folder(prefix_, "APPDATA") / "Pelmor";
    temp_ = wine::prefix_folder(prefix_, "TEMP");
    ASSERT_TRUE(fs::is_directory(local_)) << "no %LOCALAPPDATA% in the prefix: " << local_;
    ASSERT_TRUE(fs::is_directory(temp_)) << "no %TEMP% in the prefix: " << temp_;
    driver_.clear_artifacts();

    auto builds = sample::load_windows_builds(PELMOR_WINDOWS_APPS_DIR);
    ASSERT_TRUE(std::holds_alternative<sample::WindowsBuilds>(builds))
        << std::get<sample::StampError>(builds).text;
    builds_ = std::get<sample::WindowsBuilds>(builds);
    auto downloads = sample::windows_downloads(builds_);
    ASSERT_TRUE(std::holds_alternative<std::vector<sample::Download>>(downloads));
    feed_ = std::make_unique<sample::SampleFeed>(root_ / "feed",
                                                 std::get<std::vector<sample::Download>>(downloads));
    ASSERT_TRUE(feed_->start(0).has_value());

    // Wine hands an address to xdg-open, found on PATH: this one records it.
    test::write_script(root_ / "bin" / "xdg-open", "printf '%s\\n' \"$@\" >> \"$(dirname \"$0\")/opened\"\n");
    env_.set("PATH", (root_ / "bin").string() + ":" + from_env("PATH"));
    fs::create_directories(markers_);
    env_.set("PELMOR_SAMPLE_MARKERS", wine::windows_path(markers_));
    env_.set("PELMOR_RELEASES", feed_->feed_url());
    env_.clear_proxies();
  }

  void TearDown() override {
    launcher_.reset();
    if (display_ != nullptr) XCloseDisplay(display_);
  }

  void start_launcher() {
    launcher_ = std::make_unique<probe::Launcher>(PELMOR_WINE, std::vector<std::string>{launcher_exe_},
                                                  std::getenv("DISPLAY"));
  }

  std::optional<std::string> installed_version(const std::string& key) const {
    const InstalledVersions versions = load_installed(config_);
    auto it = versions.find(key);
    if (it == versions.end()) return std::nullopt;
    return it->second;
  }
  std::string opened_addresses() const {
    std::error_code ec;
    return fs::exists(root_ / "bin" / "opened", ec) ? test::read_file(root_ / "bin" / "opened") : "";
  }

  const std::string launcher_exe_ = from_env("PELMOR_WINDOWS_LAUNCHER");
  const fs::path prefix_ = from_env("WINEPREFIX");
  fs::path local_, config_, temp_;
  test::TempDir root_;
  drive::Driver driver_{root_ / "shot.png", wine::artifacts_dir(), "wine-e2e-", {100ms, "0.15", "0.1", "0.3"}};
  fs::path markers_ = root_ / "markers";
  test::ScopedEnv env_;
  sample::WindowsBuilds builds_;
  std::unique_ptr<sample::SampleFeed> feed_;
  std::unique_ptr<probe::Launcher> launcher_;
  Display* display_ = nullptr;
};

TEST_F(WineEndToEnd, AboutRefusedDownloadInstallEachAppCheckAgainUpdateAndOpen) {
  // The feed does not list the third app yet: its row offers About this app.
  feed_->leave_out("mail", true);
  start_launcher();
  ASSERT_TRUE(driver_.find_window(display_, *launcher_, WINDOW_TIMEOUT))
      << "no window appeared; stderr: " << launcher_->err();

  auto page = driver_.look_until(WINDOW_TIMEOUT, [](const Page& p) {
    return p.primary_of(0) && p.primary_of(1) && about_of(p, 2);
  });
  ASSERT_TRUE(page);
  driver_.keep("1-start.png");

  // About this app: ShellExecuteW, then winebrowser, then xdg-open.
  driver_.click(*about_of(*page, 2));
  const std::string apps_page = std::string("https://") + PELMOR_WEB_HOST + "/apps\n";
  EXPECT_TRUE(probe::eventually(PAGE_TIMEOUT, [&] { return opened_addresses() == apps_page; }))
      << "handed to xdg-open: " << opened_addresses();

  // Listed again after Check again: every row offers Install.
  feed_->leave_out("mail", false);
  page = driver_.look_until(PAGE_TIMEOUT, [](const Page& p) { return p.check_again.has_value(); });
  ASSERT_TRUE(page);
  driver_.click(*page->check_again);
  page = driver_.look_until(PAGE_TIMEOUT, [](const Page& p) {
    for (std::size_t row = 0; row < APPS.size(); ++row) {
      if (!p.primary_of(row) || p.update_of(row)) return false;
    }
    return true;
  });
  ASSERT_TRUE(page);

  // A download spoilt on its way: refused with a red notice, and nothing is
  // put in place or recorded.
  {
    SCOPED_TRACE("tampered download");
    feed_->tamper("pdf", true);
    driver_.click(*page->primary_of(1));
    page = driver_.look_until(INSTALL_TIMEOUT,
                              [](const Page& p) { return p.primary_of(1) && shows_error_notice(p); });
    ASSERT_TRUE(page);
    driver_.keep("2-refused.png");
    EXPECT_FALSE(fs::exists(local_ / APPS[1].program));
    EXPECT_FALSE(fs::exists((local_ / APPS[1].program).parent_path()));
    EXPECT_EQ(installed_version("pdf"), std::nullopt);
    EXPECT_FALSE(fs::exists(temp_ / "pelmor-launcher-pdf"));
    EXPECT_EQ(feed_->published_version("pdf"), sample::FIRST_VERSION);
    feed_->tamper("pdf", false);
  }

  for (std::size_t row = 0; row < APPS.size(); ++row) {
    const AppOnDisk& app = APPS[row];
    SCOPED_TRACE(app.name);
    driver_.click(*page->primary_of(row));
    const fs::path program = local_ / app.program;
    ASSERT_TRUE(probe::eventually(INSTALL_TIMEOUT, [&] {
      std::error_code ec;
      return installed_version(app.key) == "1.0.0" && fs::exists(program, ec);
    })) << "not installed; installed.json: " << installed_version(app.key).value_or("(none)")
        << "; stderr: " << launcher_->err();

    // The program kind is the download itself; the installer puts the
    // sample program, stamped for the app, in place.
    const sample::SampleApp& sample_app = sample::sample_apps().at(row);
    std::string expected = feed_->download(app.key, "1.0.0").body;
    if (sample_app.installer) {
      auto stamped = sample::stamped(builds_.program, {app.name, app.id, "1.0.0"});
      ASSERT_TRUE(std::holds_alternative<std::string>(stamped));
      expected = std::get<std::string>(stamped);
    }
    EXPECT_TRUE(test::read_file(program) == expected) << "not the bytes served";
    // The row is back to one primary button, Open, and the notice is grey.
    page = driver_.look_until(PAGE_TIMEOUT,
                              [&](const Page& p) { return p.primary_of(row) && !shows_error_notice(p); });
    ASSERT_TRUE(page);
  }
  for (const AppOnDisk& app : APPS) EXPECT_FALSE(fs::exists(temp_ / ("pelmor-launcher-" + app.key)));
  EXPECT_EQ(load_installed(config_), (InstalledVersions{{"word", "1.0.0"}, {"pdf", "1.0.0"}, {"mail", "1.0.0"}}));
  driver_.keep("3-installed.png");

  // Every download was served in full, so the feed now has 1.1.0 of each:
  // Check again offers Update beside Open on every row.
  const std::vector<std::uint8_t> beside_before = page->image.crop(page->beside_check_again());
  driver_.click(*page->check_again);
  page = driver_.look_until(PAGE_TIMEOUT, [&](const Page& p) {
    for (std::size_t row = 0; row < APPS.size(); ++row) {
      if (!p.update_of(row)) return false;
    }
    return p.image.crop(p.beside_check_again()) == beside_before;
  });
  ASSERT_TRUE(page);
  driver_.keep("4-checked.png");

  // Update the first app: the new program replaces the old, which stays as
  // <id>.old.exe.
  driver_.click(*page->update_of(0));
  const fs::path word = local_ / APPS[0].program;
  ASSERT_TRUE(probe::eventually(INSTALL_TIMEOUT, [&] { return installed_version("word") == "1.1.0"; }))
      << "stderr: " << launcher_->err();
  EXPECT_TRUE(test::read_file(word) == feed_->download("word", "1.1.0").body);
  EXPECT_TRUE(test::read_file(fs::path(word).replace_extension("old.exe")) ==
              feed_->download("word", "1.0.0").body);
  page = driver_.look_until(PAGE_TIMEOUT, [](const Page& p) {
    return p.primary_of(0) && !p.update_of(0) && p.update_of(1) && p.update_of(2);
  });
  ASSERT_TRUE(page);

  // Open starts the installed programs, with no arguments: the updated one
  // and the one that the installer put in place.
  driver_.click(*page->primary_of(0));
  driver_.click(*page->primary_of(2));
  const fs::path scrivo = markers_ / "pelmor-scrivo-1.txt", postra = markers_ / "pelmor-postraweb-1.txt";
  ASSERT_TRUE(probe::eventually(INSTALL_TIMEOUT, [&] { return fs::exists(scrivo) && fs::exists(postra); }))
      << "markers: " << testing::PrintToString(test::names_in(markers_));
  for (const auto& [path, name, version] :
       {std::tuple{scrivo, "Pelmor Scrivo", "1.1.0"}, std::tuple{postra, "Pelmor Postra", "1.0.0"}}) {
    SCOPED_TRACE(name);
    const auto marker = wine::read_marker(path);
    ASSERT_TRUE(marker.has_value());
    EXPECT_EQ(marker->name, name);
    EXPECT_EQ(marker->version, version);
    EXPECT_EQ(wine::arguments_of(marker->command_line), "") << marker->command_line;
  }
  page = driver_.look_until(PAGE_TIMEOUT, [](const Page&) { return true; });
  driver_.keep("5-updated-and-opened.png");

  probe::close_like_a_user(display_, driver_.window());
  EXPECT_EQ(launcher_->wait_for_exit(20s), 0) << launcher_->how_it_ended();
  EXPECT_EQ(launcher_->err(), "");
}

}  // namespace
}  // namespace pelmor
