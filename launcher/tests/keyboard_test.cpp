// The page from the keyboard, in real ImGui frames without a window: Tab and
// Shift+Tab move the focus through the buttons and the link in page order
// without pressing anything, Return or Space presses the focused one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main/build_settings.h"
#include "support/headless_ui.h"
#include "support/stand_in_opener.h"

namespace pelmor {
namespace {

using test::HeadlessLauncher;

// Everything that takes input on the page below, in page order.
const std::vector<std::string> ITEMS = {"Check again", "Download it", "word/Open",  "word/Update",
                                        "pdf/Install", "mail/About this app"};

AppRelease installable(std::string version) {
  AppRelease r;
  r.version = std::move(version);
  r.windows = Builds{.install = File{"https://example.test/app.exe", 1024, "ab12"}, .download = std::nullopt};
  return r;
}

class KeyboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A newer launcher; Scrivo installed with an update out; Folvo to install;
    // Postra not out for this computer.
    Releases releases;
    releases.apps["launcher"].version = "v999";
    releases.apps["word"] = installable("1.2.0");
    releases.apps["pdf"] = installable("2.4.0");
    ui.app->releases = releases;
    ui.app->rows[0].installed_path = "/nowhere/pelmor-scrivo.exe";
    ui.app->rows[0].installed_version = "1.0.0";
    ui.frame();
  }

  // The one item that holds the focus, or "" when none does.
  std::string focused() const {
    std::string found;
    for (const std::string& name : ITEMS) {
      const auto item = ui.item(name);
      if (item && item->focused) {
        EXPECT_EQ(found, "") << "two items hold the focus";
        found = name;
      }
    }
    return found;
  }

  void tab_to(const std::string& name) {
    for (std::size_t i = 0; i <= ITEMS.size() && focused() != name; ++i) ui.press(ImGuiKey_Tab);
    ASSERT_EQ(focused(), name);
  }

  HeadlessLauncher ui;
};

TEST_F(KeyboardTest, TabVisitsEveryButtonAndTheLinkInPageOrderAndPressesNothing) {
  std::vector<std::string> visited;
  for (std::size_t i = 0; i < ITEMS.size() + 1; ++i) {
    ui.press(ImGuiKey_Tab);
    visited.push_back(focused());
  }
  std::vector<std::string> expected = ITEMS;
  expected.push_back(ITEMS.front());  // round again from the end
  EXPECT_EQ(visited, expected);

  ui.press(ImGuiKey_Tab, /*shift=*/true);
  EXPECT_EQ(focused(), ITEMS.back()) << "Shift+Tab goes back";
  ui.press(ImGuiKey_Tab, /*shift=*/true);
  EXPECT_EQ(focused(), ITEMS[ITEMS.size() - 2]);

  EXPECT_TRUE(ui.world.installs.empty());
  EXPECT_EQ(ui.world.checks.size(), 1u) << "only the creator's check";
  EXPECT_FALSE(ui.app->notice);
}

TEST_F(KeyboardTest, ReturnOrSpaceOnInstallStartsOneJob) {
  for (ImGuiKey key : {ImGuiKey_Enter, ImGuiKey_KeyPadEnter, ImGuiKey_Space}) {
    SCOPED_TRACE(key);
    ui.app->rows[1].state = Idle{};
    ui.world.installs.clear();
    ui.frame();
    tab_to("pdf/Install");
    ui.press(key);
    ui.frame();
    ASSERT_EQ(ui.world.installs.size(), 1u);
    EXPECT_EQ(ui.world.installs[0].entry.key, "pdf");
    EXPECT_TRUE(std::holds_alternative<Downloading>(ui.app->rows[1].state));
  }
}

TEST_F(KeyboardTest, ReturnOnTheLinkOpensTheAppsPage) {
  test::StandInOpener opener(0);
  tab_to("Download it");
  ui.press(ImGuiKey_Enter);
  ui.frame();
  EXPECT_EQ(opener.args(), std::string(APPS_PAGE_URL) + "\n");
}

TEST_F(KeyboardTest, ReturnWithoutAShownFocusPressesNothing) {
  // The creator's window already holds a focus, on its first item, but does
  // not show it until a key moves it.
  ui.press(ImGuiKey_Enter);
  ui.frame();
  EXPECT_EQ(ui.world.checks.size(), 1u);
  EXPECT_TRUE(ui.world.installs.empty());
}

}  // namespace
}  // namespace pelmor
