// The launcher's application object in real ImGui frames, without a window:
// creation, the header's "Check again" control and the spinner.
#include "main/launcher_app.h"

#include <gtest/gtest.h>

#include <chrono>

#include "main/fonts.h"
#include "support/headless_ui.h"

namespace pelmor {
namespace {

using namespace std::chrono_literals;
using test::HeadlessLauncher;

// An empty feed read successfully.
WorkerMsg feed_msg() { return WorkerMsg{WorkerMsg::Releases{}}; }

TEST(LauncherAppHeadless, CreatorFindsTheAppsAndStartsOneCheckThatShowsNoCheckingState) {
  HeadlessLauncher ui;
  EXPECT_EQ(ui.world.searches, 1);
  ASSERT_EQ(ui.world.checks.size(), 1u);
  EXPECT_EQ(ImGui::GetIO().FontDefault, ui.app->fonts.body);
  EXPECT_EQ(ui.app->fonts.title->FontSize, TITLE_SIZE);

  ui.frame();
  EXPECT_TRUE(ui.item("Check again"));
  EXPECT_FALSE(ui.item("spinner"));

  // The feed arrives 100 ms after creation, and the further second takes the clock past any timed
  // state before the frame checked below.
  ui.world.advance(100ms);
  ASSERT_TRUE(ui.world.checks[0].sender.send(feed_msg()));
  ui.frame();
  ui.world.advance(1s);
  ui.frame();
  EXPECT_TRUE(ui.app->loaded);
  EXPECT_TRUE(ui.app->releases);
  EXPECT_FALSE(ui.app->check_message);
  EXPECT_FALSE(ui.item("spinner"));
  EXPECT_TRUE(ui.world.repaint->delayed().empty()) << "an idle window asks for no frames";
}

// The message texts here are filled in on purpose, so that the click has a notice, a list error
// and a check message to clear.
TEST(LauncherAppHeadless, CheckAgainClearsTheTextsAndStartsExactlyOneCheck) {
  HeadlessLauncher ui;
  // Both messages go out on the creator's check sender before a frame, so the single frame below
  // reads both: the Releases message's text becomes list_error and the Finished outcome becomes
  // the notice.
  ASSERT_TRUE(ui.world.checks[0].sender.send(WorkerMsg{WorkerMsg::Releases{UserMessage{"No list."}}}));
  ASSERT_TRUE(ui.world.checks[0].sender.send(
      WorkerMsg{WorkerMsg::Finished{.index = 0, .outcome = UserMessage{"Pelmor Scrivo could not be installed"}}}));
  ui.frame();
  ASSERT_EQ(ui.app->list_error, "No list.");
  ASSERT_TRUE(ui.app->notice);
  // Set by hand so the click can be seen clearing check_message while keeping a releases value.
  ui.app->check_message = "Checked just now. Everything on this computer is up to date.";
  ui.app->releases = Releases{};
  // Taken here so the click can be shown to add exactly one search.
  const int searches = ui.world.searches;

  ASSERT_TRUE(ui.click("Check again"));
  EXPECT_EQ(ui.world.checks.size(), 2u);
  EXPECT_EQ(ui.world.searches, searches + 1);
  EXPECT_FALSE(ui.app->notice);
  EXPECT_FALSE(ui.app->check_message);
  EXPECT_FALSE(ui.app->list_error);
  EXPECT_FALSE(ui.app->loaded);
  EXPECT_TRUE(ui.app->check_started);
  EXPECT_TRUE(ui.app->releases) << "the last feed read stays while the new one is fetched";
}

TEST(LauncherAppHeadless, WhileCheckingTheButtonIsDisabledWithASpinnerToItsLeft) {
  HeadlessLauncher ui;
  ui.frame();
  const std::optional<LocatedItem> idle = ui.item("Check again");
  ASSERT_TRUE(idle);
  // The right end of the header line: the panel's inner margin is 24.
  EXPECT_FLOAT_EQ(idle->max_x, 560.0f - 24.0f);
  EXPECT_FALSE(idle->disabled);

  ASSERT_TRUE(ui.click("Check again"));
  // Emptied before the frame so that delayed() then holds only the requests made while the spinner
  // is drawn.
  ui.world.repaint->clear();
  ui.frame();
  const std::optional<LocatedItem> button = ui.item("Check again");
  const std::optional<LocatedItem> spinner = ui.item("spinner");
  ASSERT_TRUE(button);
  ASSERT_TRUE(spinner);
  // Disabling the button does not move it: it keeps the right edge it had while idle, and the
  // spinner sits to its left.
  EXPECT_FLOAT_EQ(button->max_x, idle->max_x);
  EXPECT_TRUE(button->disabled);
  EXPECT_FALSE(spinner->disabled);
  EXPECT_LT(spinner->max_x, button->min_x);
  EXPECT_FALSE(ui.world.repaint->delayed().empty()) << "the spinner keeps frames coming";

  // A second click while disabled must leave the number of checks unchanged.
  const std::size_t checks = ui.world.checks.size();
  ASSERT_TRUE(ui.click("Check again"));
  EXPECT_EQ(ui.world.checks.size(), checks) << "a disabled button does nothing";
  EXPECT_TRUE(ui.item("spinner"));

  // The answer arrives; the check shows as running until 0.6 s after the click.
  ui.world.advance(200ms);
  // The feed at 200 ms after the click is not enough to end the check: the spinner is still drawn
  // in that frame.
  ASSERT_TRUE(ui.world.checks.back().sender.send(feed_msg()));
  ui.frame();
  EXPECT_TRUE(ui.item("spinner"));
  // 200 ms plus 400 ms reaches the 0.6 s after the click, so this frame drops the spinner and
  // shows the result.
  ui.world.advance(400ms);
  ui.frame();
  EXPECT_FALSE(ui.item("spinner"));
  EXPECT_EQ(ui.app->check_message, "Checked just now. Everything on this computer is up to date.");

  // Emptied again so the next frame shows that an idle page asks for no more frames.
  ui.world.repaint->clear();
  ui.frame();
  EXPECT_TRUE(ui.world.repaint->delayed().empty()) << "no spinner, no more frames asked for";
  ASSERT_TRUE(ui.click("Check again"));
  EXPECT_EQ(ui.world.checks.size(), checks + 1) << "enabled again";
}

// At scale 2 the fonts double and the 24-point margin becomes 48 pixels, while the width stays
// 560. So the button's right edge is 560 - 48 = 512, its top is 48, and its height is at least 64.
TEST(LauncherAppHeadless, SizesInPointsFollowTheDisplayScale) {
  HeadlessLauncher ui(2.0f);
  EXPECT_EQ(ui.app->fonts.body->FontSize, 2 * BODY_TEXT_SIZE);
  EXPECT_EQ(ui.app->fonts.title->FontSize, 2 * TITLE_SIZE);
  ui.frame();
  const std::optional<LocatedItem> button = ui.item("Check again");
  ASSERT_TRUE(button);
  EXPECT_FLOAT_EQ(button->max_x, 560.0f - 2 * 24.0f);
  EXPECT_GE(button->max_y - button->min_y, 2 * 32.0f);
  EXPECT_FLOAT_EQ(button->min_y, 2 * 24.0f);
}

}  // namespace
}  // namespace pelmor
