// The page from the keyboard, in real ImGui frames without a window: Tab and
// Shift+Tab move the focus through the buttons and the link in reading order
// (left to right, then down) without pressing anything, Return or Space
// presses the focused one, and Tab goes on after the pressed button has
// given way to a spinner or to other buttons.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "install/worker_msg.h"
#include "main/build_settings.h"
#include "support/headless_ui.h"
#include "support/stand_in_opener.h"

namespace pelmor {
namespace {

using test::HeadlessLauncher;

// Everything that takes input on the page below, in reading order. Scrivo's
// row lays its buttons out from the right edge, Open first: Update is the
// one on the left.
const std::vector<std::string> ITEMS = {"Check again", "Download it", "word/Update", "word/Open",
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
    for (const std::string& name : names()) {
      const auto item = ui.item(name);
      if (item && item->focused) {
        EXPECT_EQ(found, "") << "two items hold the focus";
        found = name;
      }
    }
    return found;
  }

  // Tabs at least once, so that the focus is shown: the creator's window may
  // already hold it, unshown, on its first item.
  void tab_to(const std::string& name) {
    for (std::size_t i = 0; i <= names().size(); ++i) {
      ui.press(ImGuiKey_Tab);
      if (focused() == name) break;
    }
    ASSERT_EQ(focused(), name);
  }

  // ITEMS, the button that takes Install's place once Folvo is installed,
  // and Postra's Install once a feed has it.
  static std::vector<std::string> names() {
    std::vector<std::string> all = ITEMS;
    all.push_back("pdf/Open");
    all.push_back("mail/Install");
    return all;
  }

  HeadlessLauncher ui;
};

TEST_F(KeyboardTest, TabVisitsEveryButtonAndTheLinkInReadingOrderAndPressesNothing) {
  std::vector<std::string> visited;
  for (std::size_t i = 0; i < ITEMS.size() + 1; ++i) {
    ui.press(ImGuiKey_Tab);
    visited.push_back(focused());
  }
  std::vector<std::string> expected = ITEMS;
  expected.push_back(ITEMS.front());  // round again from the end
  EXPECT_EQ(visited, expected);

  // Shift+Tab goes back, round from the first to the last.
  visited.clear();
  for (std::size_t i = 0; i < ITEMS.size(); ++i) {
    ui.press(ImGuiKey_Tab, /*shift=*/true);
    visited.push_back(focused());
  }
  expected.assign(ITEMS.rbegin(), ITEMS.rend());
  EXPECT_EQ(visited, expected);

  EXPECT_TRUE(ui.world.installs.empty());
  EXPECT_EQ(ui.world.checks.size(), 1u) << "only the creator's check";
  EXPECT_FALSE(ui.app->notice);
}

TEST_F(KeyboardTest, TabGoesLeftToRightOverARowThatIsDrawnRightToLeft) {
  const auto update = ui.item("word/Update"), open = ui.item("word/Open");
  ASSERT_TRUE(update && open);
  ASSERT_LT(update->max_x, open->min_x) << "Update stays on the left";

  tab_to("word/Update");
  ui.press(ImGuiKey_Tab);
  EXPECT_EQ(focused(), "word/Open");
  ui.press(ImGuiKey_Tab, /*shift=*/true);
  EXPECT_EQ(focused(), "word/Update");
  EXPECT_TRUE(ui.world.installs.empty());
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

TEST_F(KeyboardTest, AfterReturnOnInstallTabReachesTheInstalledRowsOpenAndReturnPressesIt) {
  tab_to("pdf/Install");
  ui.press(ImGuiKey_Enter);
  ASSERT_EQ(ui.world.installs.size(), 1u);
  const MsgSender sender = ui.world.installs[0].sender;

  // The worker's messages, each shown in a frame of its own: the busy row
  // shows its spinner in the Install button's place.
  ASSERT_TRUE(sender.send(WorkerMsg{WorkerMsg::Progress{.index = 1, .done = 512, .total = 1024}}));
  ui.frame();
  EXPECT_TRUE(ui.item("pdf/spinner"));
  EXPECT_FALSE(ui.item("pdf/Install"));
  ASSERT_TRUE(sender.send(WorkerMsg{WorkerMsg::Installing{.index = 1}}));
  ui.frame();
  EXPECT_TRUE(ui.item("pdf/spinner"));
  // What the search after the install finds.
  ui.app->rows[1].installed_path = "/nowhere/pelmor-folvo.exe";
  ASSERT_TRUE(sender.send(WorkerMsg{WorkerMsg::Finished{.index = 1, .outcome = InstalledVersion{"2.4.0"}}}));
  ui.frame();
  ui.frame();
  ASSERT_TRUE(ui.item("pdf/Open"));
  EXPECT_EQ(focused(), "") << "the pressed button is gone";

  // Open stands where Install stood, at the row's right end.
  ui.press(ImGuiKey_Tab);
  EXPECT_EQ(focused(), "pdf/Open");
  ui.press(ImGuiKey_Enter);
  ui.frame();
  ASSERT_TRUE(ui.app->notice);
  EXPECT_EQ(ui.app->notice->text, "Pelmor Folvo could not be opened.");
  EXPECT_EQ(ui.world.installs.size(), 1u);

  // And Tab goes on from there.
  ui.press(ImGuiKey_Tab);
  EXPECT_EQ(focused(), "mail/About this app");
}

TEST_F(KeyboardTest, AfterAClickOnInstallTabStartsAtTheFirstItem) {
  // A click leaves ImGui's focus on the button without showing it.
  ASSERT_TRUE(ui.click("pdf/Install"));
  ASSERT_EQ(ui.world.installs.size(), 1u);
  ui.frame();
  ASSERT_FALSE(ui.item("pdf/Install"));

  ui.press(ImGuiKey_Tab);
  EXPECT_EQ(focused(), "Check again");
  ui.press(ImGuiKey_Enter);
  ui.frame();
  EXPECT_EQ(ui.world.checks.size(), 2u);
}

// A button pressed from the keyboard that is then no longer drawn (the row
// turns busy) or no longer takes input (the check runs): the next Tab or
// Shift+Tab goes on from the place where it stood, round again at the ends,
// and Return presses what it reached.
struct AfterAPress {
  std::string pressed;
  bool shift;
  std::string reached;
  friend void PrintTo(const AfterAPress& c, std::ostream* os) {
    *os << c.pressed << (c.shift ? ", then Shift+Tab" : ", then Tab");
  }
};

class KeyboardAfterAPressTest : public KeyboardTest, public ::testing::WithParamInterface<AfterAPress> {
 protected:
  // Every item here presses something that a test sees without a browser:
  // no launcher notice, and Postra to install.
  void SetUp() override {
    KeyboardTest::SetUp();
    ui.app->releases->apps.erase("launcher");
    ui.app->releases->apps["mail"] = installable("3.0.0");
    ui.frame();
  }

  // Checks that `name` has just been pressed, by what its press does.
  void expect_pressed(const std::string& name, std::size_t installs_before, std::size_t checks_before) {
    const std::string key = name.substr(0, name.find('/'));
    if (name == "Check again") {
      EXPECT_EQ(ui.world.checks.size(), checks_before + 1);
    } else if (name == "word/Open") {
      ASSERT_TRUE(ui.app->notice);
      EXPECT_EQ(ui.app->notice->text, "Pelmor Scrivo could not be opened.");
    } else if (name.ends_with("/Install") || name.ends_with("/Update")) {
      ASSERT_EQ(ui.world.installs.size(), installs_before + 1);
      EXPECT_EQ(ui.world.installs.back().entry.key, key);
    } else {
      ADD_FAILURE() << "no known effect for " << name;
    }
  }
};

TEST_P(KeyboardAfterAPressTest, TabGoesOnFromWhereThePressedButtonStood) {
  const AfterAPress& c = GetParam();
  tab_to(c.pressed);
  const std::size_t installs = ui.world.installs.size(), checks = ui.world.checks.size();
  ui.press(ImGuiKey_Enter);
  ui.frame();
  expect_pressed(c.pressed, installs, checks);
  const auto pressed = ui.item(c.pressed);
  ASSERT_TRUE(!pressed || pressed->disabled) << "the pressed button still takes input";

  ui.press(ImGuiKey_Tab, c.shift);
  EXPECT_EQ(focused(), c.reached);

  const std::size_t installs_now = ui.world.installs.size(), checks_now = ui.world.checks.size();
  ui.press(ImGuiKey_Enter);
  ui.frame();
  expect_pressed(c.reached, installs_now, checks_now);
}

// The page in reading order: Check again; word/Update, word/Open;
// pdf/Install; mail/Install.
INSTANTIATE_TEST_SUITE_P(PressedButtons, KeyboardAfterAPressTest,
                         ::testing::Values(AfterAPress{"pdf/Install", false, "mail/Install"},
                                           AfterAPress{"pdf/Install", true, "word/Open"},
                                           AfterAPress{"word/Update", false, "pdf/Install"},
                                           AfterAPress{"word/Update", true, "Check again"},
                                           AfterAPress{"mail/Install", false, "Check again"},
                                           AfterAPress{"Check again", false, "word/Update"},
                                           AfterAPress{"Check again", true, "mail/Install"}));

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
