// The per-frame state logic: worker messages, the timing of user checks and
// the "Checked just now" sentence, and starting checks.
#include "main/frame_update.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "main/app_state.h"
#include "main/feed_checks.h"
#include "main/page_text.h"
#include "support/app_fakes.h"

namespace pelmor {
namespace {

using namespace std::chrono_literals;
using test::FakeWorld;

// Only the version of each app is set; keys repeated in the list overwrite earlier ones.
Releases feed(std::vector<std::pair<std::string, std::string>> versions) {
  Releases releases;
  for (auto& [key, version] : versions) releases.apps[key].version = version;
  return releases;
}

WorkerMsg releases_msg(Releases releases) { return WorkerMsg{WorkerMsg::Releases{std::move(releases)}}; }
// A failed read is the Releases alternative holding a UserMessage instead of a feed.
WorkerMsg failed_msg(std::string text) { return WorkerMsg{WorkerMsg::Releases{UserMessage{std::move(text)}}}; }

// Every test starts from a state built on the fake world's context and services, with three idle
// rows and nothing loaded.
class StateTest : public ::testing::Test {
 protected:
  FakeWorld world;
  AppState state{world.context(), world.services()};

  // The result is true while a user check is still shown as checking, so a frame with no user
  // check returns false.
  bool frame() { return update_state(state, world.context()); }
};

// ---- Messages ---------------------------------------------------------------

TEST_F(StateTest, FeedReadReplacesTheFeedAndKeepsAnEarlierListError) {
  // A successful read never clears list_error; only starting a check does.
  state.list_error = "earlier failure";
  state.releases = feed({{"word", "1.0.0"}});
  apply_message(state, releases_msg(feed({{"pdf", "2.0.0"}})));
  EXPECT_EQ(state.releases, feed({{"pdf", "2.0.0"}}));
  EXPECT_TRUE(state.loaded);
  EXPECT_EQ(state.list_error, "earlier failure");
}

TEST_F(StateTest, FailedFeedReadSetsTheListErrorAndKeepsTheFeed) {
  state.list_error = "older";
  state.releases = feed({{"word", "1.0.0"}});
  apply_message(state, failed_msg("The releases could not be read."));
  EXPECT_EQ(state.list_error, "The releases could not be read.");
  EXPECT_EQ(state.releases, feed({{"word", "1.0.0"}}));
  EXPECT_TRUE(state.loaded);
}

TEST_F(StateTest, ProgressAndInstallingSetTheRowState) {
  // Progress for row 1 turns it into Downloading with the given counts and leaves the other rows
  // alone; neither message makes the installed apps be searched again.
  apply_message(state, WorkerMsg{WorkerMsg::Progress{.index = 1, .done = 10, .total = 99}});
  EXPECT_EQ(state.rows[1].state, RowState(Downloading{10, 99}));
  EXPECT_EQ(state.rows[0].state, RowState(Idle{}));
  apply_message(state, WorkerMsg{WorkerMsg::Installing{.index = 1}});
  EXPECT_EQ(state.rows[1].state, RowState(Installing{}));
  EXPECT_EQ(world.searches, 0);
}

TEST_F(StateTest, FinishedInstallNamesTheAppAndVersionAndSearchesAgain) {
  state.rows[1].state = Installing{};
  state.notice = Notice{"old", true};
  // Finishing sets the row back to Idle and posts a notice that is not an error, naming the row's
  // app and the new version; world.searches counts how often the installed apps are searched
  // again.
  apply_message(state, WorkerMsg{WorkerMsg::Finished{.index = 1, .outcome = InstalledVersion{"2.0.1"}}});
  EXPECT_EQ(state.rows[1].state, RowState(Idle{}));
  EXPECT_EQ(state.notice, (Notice{"Pelmor Folvo 2.0.1 is installed.", false}));
  EXPECT_EQ(world.searches, 1);
}

TEST_F(StateTest, FailedInstallShowsItsMessageAsAnErrorAndSearchesAgain) {
  state.rows[2].state = Downloading{5, 10};
  const std::string text = "Pelmor Postra could not be installed";
  apply_message(state, WorkerMsg{WorkerMsg::Finished{.index = 2, .outcome = UserMessage{text}}});
  EXPECT_EQ(state.rows[2].state, RowState(Idle{}));
  EXPECT_EQ(state.notice, (Notice{text, true}));
  EXPECT_EQ(world.searches, 1);
}

// Indexes 3 and 7 are past the three rows, so these messages are dropped without touching rows,
// notice or searches.
TEST_F(StateTest, MessageForANonexistentRowChangesNothing) {
  apply_message(state, WorkerMsg{WorkerMsg::Progress{.index = 3, .done = 1, .total = 2}});
  apply_message(state, WorkerMsg{WorkerMsg::Installing{.index = 7}});
  apply_message(state, WorkerMsg{WorkerMsg::Finished{.index = 3, .outcome = InstalledVersion{"1"}}});
  for (const AppRow& row : state.rows) EXPECT_EQ(row.state, RowState(Idle{}));
  EXPECT_FALSE(state.notice);
  EXPECT_EQ(world.searches, 0);
}

// 101 messages are queued, and one frame applies them all in order: row 0 ends at its last
// Progress (50 × 1000 = 50,000 of 50,000), and row 2 ends Installing because that message came
// after its last Progress.
TEST_F(StateTest, EveryPendingMessageIsAppliedInOneFrameInOrder) {
  for (std::uint64_t done = 1; done <= 50; ++done) {
    ASSERT_TRUE(state.sender.send(WorkerMsg{WorkerMsg::Progress{.index = 0, .done = done * 1000, .total = 50'000}}));
    ASSERT_TRUE(state.sender.send(WorkerMsg{WorkerMsg::Progress{.index = 2, .done = done, .total = 50}}));
  }
  ASSERT_TRUE(state.sender.send(WorkerMsg{WorkerMsg::Installing{.index = 2}}));
  EXPECT_FALSE(frame());
  EXPECT_EQ(state.rows[0].state, RowState(Downloading{50'000, 50'000}));
  EXPECT_EQ(state.rows[2].state, RowState(Installing{}));
  std::optional<WorkerMsg> left;
  EXPECT_EQ(state.receiver.try_recv(left), RecvStatus::Empty);
}

// With nothing queued and no user check, the frame neither loads anything nor asks for any
// repaint.
TEST_F(StateTest, FrameWithoutMessagesOrUserCheckChangesNothingAndAsksNoRepaint) {
  EXPECT_FALSE(frame());
  EXPECT_FALSE(state.loaded);
  EXPECT_FALSE(state.releases);
  EXPECT_TRUE(world.repaint->delayed().empty());
  EXPECT_EQ(world.repaint->immediate_count(), 0u);
}

// ---- Check timing -------------------------------------------------------------

TEST(CheckTiming, Table) {
  // t0 is set 10 s past the clock's zero so that t0 - 1s still fits the table.
  const SteadyTime t0 = SteadyTime{} + 10s;
  struct Case {
    const char* what;
    std::optional<SteadyTime> started;
    bool loaded;
    SteadyTime now;
    CheckTiming expected;
  };
  // The minimum display time is 600 ms, and repaint_after is what is left of it once the feed is
  // in: a feed in at t0 + 200ms gives 400ms, and 1ns short gives 1ns. Before the feed arrives
  // there is no delay to wait for, and finished only turns true when loaded and at least 600ms
  // have passed. A clock behind the click counts as zero elapsed, which gives the full 600ms.
  const Case cases[] = {
      {"no user check", std::nullopt, true, t0, {}},
      {"no user check, nothing loaded", std::nullopt, false, t0, {}},
      {"waiting for the feed", t0, false, t0 + 5s, {true, std::nullopt, false}},
      {"feed in, minimum time not reached", t0, true, t0 + 200ms, {true, 400ms, false}},
      {"feed in at the click", t0, true, t0, {true, 600ms, false}},
      {"one nanosecond short", t0, true, t0 + 599'999'999ns, {true, 1ns, false}},
      {"exactly the minimum", t0, true, t0 + 600ms, {false, std::nullopt, true}},
      {"long after", t0, true, t0 + 2s, {false, std::nullopt, true}},
      {"clock before the click counts as zero", t0, true, t0 - 1s, {true, 600ms, false}},
  };
  for (const Case& c : cases) {
    const CheckTiming got = check_timing(c.started, c.loaded, c.now);
    EXPECT_EQ(got.checking, c.expected.checking) << c.what;
    EXPECT_EQ(got.repaint_after, c.expected.repaint_after) << c.what;
    EXPECT_EQ(got.finished, c.expected.finished) << c.what;
  }
}

class UserCheckTest : public StateTest {
 protected:
  // Row 0 is recorded as installed at 1.0.0. The start-up check is started and then dropped from
  // the record, so world.checks.back() is always the user's check, and click_at marks when that
  // check began.
  void SetUp() override {
    state.rows[0].installed_path = "/apps/pelmor-scrivo.exe";
    state.rows[0].installed_version = "1.0.0";
    start_check(state);  // the one at start-up
    world.checks.clear();
    click_at = world.now;
    begin_user_check(state);
    ASSERT_EQ(world.checks.size(), 1u);
  }

  void at(std::chrono::nanoseconds since_click) { world.now = click_at + since_click; }
  // The answer goes through the user check's own sender, the way its worker would send it.
  void answer(WorkerMsg message) { ASSERT_TRUE(world.checks.back().sender.send(std::move(message))); }

  SteadyTime click_at;
};

// When the fetch thread is refused, check_started is cleared at once, so no frame shows checking;
// the earlier sentence is still cleared.
TEST_F(StateTest, AUserCheckWhoseThreadIsRefusedDoesNotStayChecking) {
  world.refuse_fetch_threads = true;
  state.check_message = "Checked just now. Everything on this computer is up to date.";
  begin_user_check(state);
  EXPECT_FALSE(state.check_started);
  EXPECT_FALSE(frame()) << "no check is shown as running";
  EXPECT_FALSE(state.check_message) << "and none completes";
}

// Timeline: at 100ms nothing is loaded, so the check is shown but no delayed repaint is asked for.
// The answer applied at 200ms asks for a repaint in 600 - 200 = 400ms. At 500ms 100ms remain. At
// 600ms the check finishes and builds the sentence from row 0 (1.0.0 installed, 1.2.0 out).
TEST_F(UserCheckTest, AnswerAfterAFifthOfASecondShowsCheckingUntilTheMinimum) {
  at(100ms);
  EXPECT_TRUE(frame());
  EXPECT_TRUE(world.repaint->delayed().empty()) << "no repaint is asked for while waiting for the feed";

  at(200ms);
  answer(releases_msg(feed({{"word", "1.2.0"}})));
  EXPECT_TRUE(frame());
  EXPECT_EQ(world.repaint->delayed(), (std::vector<std::chrono::nanoseconds>{400ms}));
  EXPECT_FALSE(state.check_message);

  at(500ms);
  EXPECT_TRUE(frame());
  EXPECT_EQ(world.repaint->delayed().back(), 100ms);
  EXPECT_FALSE(state.check_message);

  world.repaint->clear();
  at(600ms);
  EXPECT_FALSE(frame());
  EXPECT_EQ(state.check_message, "Checked just now. Pelmor Scrivo 1.2.0 is out.");
  EXPECT_FALSE(state.check_started);
  EXPECT_TRUE(world.repaint->delayed().empty());

  // Built once: a later change of the rows does not rebuild it.
  state.rows[0].installed_version = "1.2.0";
  at(700ms);
  EXPECT_FALSE(frame());
  EXPECT_EQ(state.check_message, "Checked just now. Pelmor Scrivo 1.2.0 is out.");
}

// The answer arrives after the 600ms minimum, so the frame that applies it also ends the check,
// returns false and asks for no repaint.
TEST_F(UserCheckTest, AnswerAfterTwoSecondsEndsTheCheckInTheFrameThatAppliesIt) {
  at(1s);
  EXPECT_TRUE(frame());
  at(2s);
  answer(releases_msg(feed({{"word", "1.0.0"}})));
  EXPECT_FALSE(frame());
  EXPECT_EQ(state.check_message, "Checked just now. Everything on this computer is up to date.");
  EXPECT_TRUE(world.repaint->delayed().empty());
}

// A failure counts as loaded: list_error is shown at once, checking still lasts until 600ms, and
// then the check ends with no sentence while the earlier feed stays held.
TEST_F(UserCheckTest, FailedReadEndsWithoutASentenceAfterTheMinimum) {
  state.releases = feed({{"word", "9.0.0"}});  // an earlier feed stays held
  at(100ms);
  answer(failed_msg("The list of apps could not be loaded."));
  EXPECT_TRUE(frame());
  EXPECT_EQ(state.list_error, "The list of apps could not be loaded.");
  at(599ms);
  EXPECT_TRUE(frame());
  at(600ms);
  EXPECT_FALSE(frame());
  EXPECT_FALSE(state.check_message);
  EXPECT_FALSE(state.check_started);
  EXPECT_EQ(state.releases, feed({{"word", "9.0.0"}}));
}

// The failure goes through the window's own channel, so it ends the user's check at 700ms with no
// sentence. The later success still replaces the feed, but no check is running any more, so no
// sentence appears.
TEST_F(UserCheckTest, OverlappingChecksFirstFailingThenSucceeding) {
  // The start-up check is still out; the user's check is the second.
  at(300ms);
  ASSERT_TRUE(state.sender.send(failed_msg("first failed")));  // whichever check sent it
  EXPECT_TRUE(frame());
  at(700ms);
  EXPECT_FALSE(frame());
  EXPECT_FALSE(state.check_message);
  EXPECT_EQ(state.list_error, "first failed");

  at(900ms);
  answer(releases_msg(feed({{"word", "1.5.0"}})));
  EXPECT_FALSE(frame());
  EXPECT_EQ(state.releases, feed({{"word", "1.5.0"}}));
  EXPECT_EQ(state.list_error, "first failed") << "only a new check clears the list error";
  EXPECT_FALSE(state.check_message);
}

// The feed is already in and the clock reads 5 s before the click, so elapsed counts as zero and
// the repaint waits the full 600ms.
TEST_F(UserCheckTest, ClockStandingBeforeTheClickCountsAsNoTimeElapsed) {
  answer(releases_msg(feed({})));
  at(-5s);
  EXPECT_TRUE(frame());
  EXPECT_EQ(world.repaint->delayed(), (std::vector<std::chrono::nanoseconds>{600ms}));
}

// The delayed repaint, 600 - 150 = 450ms, goes to the target of the context passed to
// update_state, not to the world's own target.
TEST_F(UserCheckTest, RepaintGoesToTheContextOfTheFrame) {
  answer(releases_msg(feed({})));
  auto other = std::make_shared<test::RecordingRepaintTarget>();
  at(150ms);
  EXPECT_TRUE(update_state(state, GuiContext(other)));
  EXPECT_EQ(other->delayed(), (std::vector<std::chrono::nanoseconds>{450ms}));
  EXPECT_TRUE(world.repaint->delayed().empty());
}

// ---- Starting checks ------------------------------------------------------------

TEST_F(StateTest, StartCheckClearsOnlyTheListErrorAndHandsTheWorkerTheWindowsChannel) {
  // start_check clears only list_error and loaded; it does not set check_started, so this check is
  // not a user check.
  state.list_error = "old";
  state.notice = Notice{"kept", false};
  state.check_message = "kept too";
  state.releases = feed({});
  start_check(state);
  EXPECT_FALSE(state.list_error);
  EXPECT_EQ(state.notice, (Notice{"kept", false}));
  EXPECT_EQ(state.check_message, "kept too");
  EXPECT_FALSE(state.check_started);
  EXPECT_FALSE(state.loaded);
  ASSERT_EQ(world.checks.size(), 1u);

  // The worker's copies reach this window.
  world.checks[0].context.request_repaint();
  EXPECT_EQ(world.repaint->immediate_count(), 1u);
  ASSERT_TRUE(world.checks[0].sender.send(releases_msg(feed({{"pdf", "1"}}))));
  frame();
  EXPECT_EQ(state.releases, feed({{"pdf", "1"}}));
}

TEST_F(StateTest, ACheckStartedAtStartUpNeverShowsCheckingNorASentence) {
  // A check with no check_started never makes a frame return true, never builds a sentence and
  // never asks for a delayed repaint.
  start_check(state);
  EXPECT_FALSE(frame());
  world.advance(100ms);
  ASSERT_TRUE(world.checks[0].sender.send(releases_msg(feed({}))));
  EXPECT_FALSE(frame());
  world.advance(1s);
  EXPECT_FALSE(frame());
  EXPECT_FALSE(state.check_message);
  EXPECT_TRUE(world.repaint->delayed().empty());
}

TEST_F(StateTest, UserCheckClearsTheTextsOfTheLastOneAndKeepsTheFeed) {
  state.list_error = "failed before";
  state.notice = Notice{"Pelmor Folvo could not be installed", true};
  state.check_message = "Checked just now. Everything on this computer is up to date.";
  state.releases = feed({{"word", "1.0.0"}});
  state.loaded = true;
  world.now = SteadyTime{} + 42s;

  // begin_user_check records the current time, clears loaded and all three texts, keeps the feed,
  // searches the installed apps once and starts one check.
  begin_user_check(state);
  EXPECT_EQ(state.check_started, SteadyTime{} + 42s);
  EXPECT_FALSE(state.loaded);
  EXPECT_FALSE(state.check_message);
  EXPECT_FALSE(state.notice);
  EXPECT_FALSE(state.list_error);
  EXPECT_EQ(state.releases, feed({{"word", "1.0.0"}}));
  EXPECT_EQ(world.searches, 1);
  EXPECT_EQ(world.checks.size(), 1u);
}

// ---- The sentence -------------------------------------------------------------

TEST(Summary, TextByNumberOfItems) {
  // No items means up to date, one item "is out", and two or more "are out", with commas between
  // items and "and" before the last.
  EXPECT_EQ(summary_text({}), "Checked just now. Everything on this computer is up to date.");
  EXPECT_EQ(summary_text({"Pelmor Scrivo 1.2.0"}), "Checked just now. Pelmor Scrivo 1.2.0 is out.");
  EXPECT_EQ(summary_text({"Pelmor Scrivo 1.2.0", "Pelmor Folvo 2.0.0"}),
            "Checked just now. Pelmor Scrivo 1.2.0 and Pelmor Folvo 2.0.0 are out.");
  EXPECT_EQ(summary_text({"Pelmor Scrivo 1.2.0", "Pelmor Folvo 2.0.0", "Pelmor Postra v3"}),
            "Checked just now. Pelmor Scrivo 1.2.0, Pelmor Folvo 2.0.0 and Pelmor Postra v3 are out.");
}

// An item needs a recorded path and version and a newer version in the feed; it shows the display
// name with the feed's version as written ("v2.0"), follows row order, and feed keys with no row,
// such as launcher, are ignored.
TEST_F(StateTest, SummaryItemsAreTheInstalledAppsWithANewerVersionOut) {
  // word: recorded and older: an item. pdf: found but not recorded. mail:
  // recorded but the same version.
  state.rows[0].installed_path = "a";
  state.rows[0].installed_version = "v1.9";
  state.rows[1].installed_path = "b";
  state.rows[2].installed_path = "c";
  state.rows[2].installed_version = "3.0.0";
  const Releases releases =
      feed({{"word", "v2.0"}, {"pdf", "9.9.9"}, {"mail", "3.0"}, {"launcher", "9.0.0"}});
  EXPECT_EQ(summary_items(state.rows, releases), (std::vector<std::string>{"Pelmor Scrivo v2.0"}));

  state.rows[1].installed_version = "1.0";
  state.rows[2].installed_version = "2.9.9";
  EXPECT_EQ(summary_items(state.rows, releases),
            (std::vector<std::string>{"Pelmor Scrivo v2.0", "Pelmor Folvo 9.9.9", "Pelmor Postra 3.0"}));

  // A key the feed lacks, and an installed version newer than the feed's.
  state.rows[0].installed_version = "5";
  // Installed 5 is newer than the feed's 4, and mail's key is missing from the feed, so only pdf
  // is listed.
  EXPECT_EQ(summary_items(state.rows, feed({{"pdf", "9.9.9"}, {"word", "4"}})),
            (std::vector<std::string>{"Pelmor Folvo 9.9.9"}));
}

TEST(Subtitle, CheckingWinsThenTheSentenceThenTheDefault) {
  // While a check runs, the subtitle says so even when a sentence is held.
  EXPECT_EQ(subtitle_text(true, std::string("Checked just now. x")), "Checking for new versions");
  EXPECT_EQ(subtitle_text(false, std::string("Checked just now. x")), "Checked just now. x");
  EXPECT_EQ(subtitle_text(false, std::nullopt), "Install, update and open the Pelmor apps on this computer.");
}

TEST(AppStateStart, RowsFollowTheCatalogueAndStartIdle) {
  FakeWorld world;
  AppState state(world.context(), world.services());
  // Rows follow the catalogue order word, pdf, mail; only mail's entry is an installer, and its id
  // is checked as well.
  ASSERT_EQ(state.rows.size(), 3u);
  const char* keys[] = {"word", "pdf", "mail"};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(state.rows[i].entry.key, keys[i]);
    EXPECT_EQ(state.rows[i].state, RowState(Idle{}));
    EXPECT_FALSE(state.rows[i].icon);
    EXPECT_EQ(state.rows[i].entry.installer, i == 2);
  }
  EXPECT_EQ(state.rows[2].entry.id, "pelmor-postraweb");
  EXPECT_FALSE(state.releases);
  EXPECT_FALSE(state.loaded);
  EXPECT_FALSE(state.check_started);
  EXPECT_EQ(world.checks.size(), 0u) << "building the state starts nothing";
}

}  // namespace
}  // namespace pelmor
