// The page in real ImGui frames, without a window: the cards and their
// buttons, the clicks carried out after each card (installs, real programs
// opened, the apps page through a stand-in opener), the launcher notice's
// link and the icons.
#include "main/page.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "fs_fixtures.h"
#include "main/build_settings.h"
#include "main/row.h"
#include "support/eventually.h"
#include "support/headless_ui.h"
#include "support/stand_in_opener.h"

namespace pelmor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using std::nullopt;
using test::eventually;
using test::HeadlessLauncher;

// What a child does is waited for this long: plenty on a loaded machine.
constexpr std::chrono::seconds WAIT{20};

// The cards are expected to run from x = 24 to 560 − 24 = 536, so both margins are checked against
// these two numbers.
constexpr float PANEL_MARGIN = 24.0f;
constexpr float DISPLAY_WIDTH = 560.0f;

// Only the sizes matter to the tests: a click starts a download at 0 of the file's size, as the
// install test checks.
const File SCRIVO_FILE{"https://example.test/scrivo-1.2.0.exe", 5'767'168, "ab12"};
const File FOLVO_FILE{"https://example.test/folvo.exe", 48'213'504, "cd34"};

// A release with a Windows install file and no separate download, which is what makes the page
// offer Install or Update.
AppRelease installable(std::string version, File file) {
  AppRelease r;
  r.version = std::move(version);
  r.windows = Builds{.install = std::move(file), .download = nullopt};
  return r;
}

// Scrivo 1.2.0 and Folvo 2.4.0 with Windows install files; Postra 3.0.0
// without one.
Releases feed() {
  Releases releases;
  releases.apps["word"] = installable("1.2.0", SCRIVO_FILE);
  releases.apps["pdf"] = installable("2.4.0", FOLVO_FILE);
  // Postra gets a version but no builds, so its card falls back to About this app rather than
  // Install.
  releases.apps["mail"].version = "3.0.0";
  return releases;
}

// Rows are indexed in feed order: row 0 is "word", 1 is "pdf" and 2 is "mail", matching the item
// name prefixes.
class PageTest : public ::testing::Test {
 protected:
  // One frame before each test, so items can be looked up and clicked; the icon test counts this
  // frame's three uploads.
  void SetUp() override { ui.frame(); }

  AppRow& row(std::size_t index) { return ui.app->rows[index]; }
  // The path need not exist for Open to be drawn; a version of nullopt stands for no recorded
  // version.
  void install_word(std::optional<std::string> version) {
    row(0).installed_path = "/nowhere/pelmor-scrivo.exe";
    row(0).installed_version = std::move(version);
  }
  // Looks the item up in what the last frame drew, so a frame must run after any change before
  // this is asked.
  bool shown(const char* name) const { return ui.item(name).has_value(); }

  HeadlessLauncher ui;
};

// With no releases at all, nothing is installable: the installed app still gets Open, and every
// other card gets About.
TEST_F(PageTest, WithoutAFeedAnInstalledAppOffersOpenAndTheOthersAbout) {
  install_word("1.0.0");
  ui.frame();
  EXPECT_TRUE(shown("word/Open"));
  EXPECT_FALSE(shown("word/Update"));
  for (const char* name : {"pdf/About this app", "mail/About this app"}) EXPECT_TRUE(shown(name)) << name;
  for (const char* name : {"pdf/Install", "mail/Install", "word/Install"}) EXPECT_FALSE(shown(name)) << name;
}

TEST_F(PageTest, CardsSpanThePanelWithTheButtonsAtTheirRightEdge) {
  ui.app->releases = feed();
  install_word("1.0.0");
  ui.frame();

  for (const char* key : {"word", "pdf", "mail"}) {
    const auto card = ui.item(std::string(key) + "/card");
    ASSERT_TRUE(card) << key;
    EXPECT_FLOAT_EQ(card->min_x, PANEL_MARGIN) << key;
    EXPECT_FLOAT_EQ(card->max_x, DISPLAY_WIDTH - PANEL_MARGIN) << key;
    // A card is at least as tall as its icon plus a card margin above and below.
    EXPECT_GE(card->max_y - card->min_y, 2 * CARD_MARGIN + ICON_SIZE) << key;
  }
  const auto word = ui.item("word/card"), pdf = ui.item("pdf/card");

  // An installed app with a newer build: Update to the left of Open.
  const auto open = ui.item("word/Open"), update = ui.item("word/Update");
  ASSERT_TRUE(open && update);
  // The rightmost button sits one card margin in from the card's right edge, and Update is laid
  // out to its left.
  EXPECT_FLOAT_EQ(open->max_x, word->max_x - CARD_MARGIN);
  EXPECT_LT(update->max_x, open->min_x);
  EXPECT_FLOAT_EQ(open->centre_y(), word->centre_y());
  EXPECT_FLOAT_EQ(update->centre_y(), word->centre_y());

  const auto install = ui.item("pdf/Install");
  ASSERT_TRUE(install);
  EXPECT_FLOAT_EQ(install->max_x, pdf->max_x - CARD_MARGIN);
  EXPECT_FLOAT_EQ(install->centre_y(), pdf->centre_y());
  EXPECT_TRUE(shown("mail/About this app")) << "the feed has no Windows build of it";
  EXPECT_FALSE(shown("mail/Install"));
}

// The gaps are the page's own: 16 points above the first card, 10 after each
// card, with nothing of ImGui's item spacing added.
TEST(PageSpacing, SixteenPointsAboveTheCardsAndTenAfterEach) {
  // Every gap scales with the UI: at scale 2 the expected gaps are 32 and 20 points.
  for (const float scale : {1.0f, 2.0f}) {
    SCOPED_TRACE(scale);
    HeadlessLauncher ui(scale);
    Releases releases = feed();
    // An error line below the cards gives something to measure the last card's gap against.
    ui.app->list_error = "The list of apps could not be read.";
    for (const bool newer_launcher : {false, true}) {
      // "v999" is newer than the built-in version, so the launcher notice appears and becomes the
      // line directly above the first card.
      releases.apps["launcher"].version = newer_launcher ? "v999" : LAUNCHER_VERSION;
      ui.app->releases = releases;
      ui.frame();
      ui.frame();
      const char* above = newer_launcher ? "launcher notice" : "subtitle";
      const auto line = ui.item(above), word = ui.item("word/card"), pdf = ui.item("pdf/card"),
                 mail = ui.item("mail/card"), error = ui.item("list error");
      ASSERT_TRUE(line && word && pdf && mail && error) << above;
      EXPECT_FLOAT_EQ(word->min_y - line->max_y, 16 * scale) << above;
      EXPECT_FLOAT_EQ(pdf->min_y - word->max_y, 10 * scale);
      EXPECT_FLOAT_EQ(mail->min_y - pdf->max_y, 10 * scale);
      EXPECT_FLOAT_EQ(error->min_y - mail->max_y, 10 * scale) << "the last card too";
    }
  }
}

TEST_F(PageTest, AnInstalledAppWithoutANewerRecordedVersionOffersOpenOnly) {
  ui.app->releases = feed();
  // Equal to the feed (1.2.0), newer than it (1.3.0), and unknown: none of these is older than the
  // feed, so none offers Update.
  for (std::optional<std::string> version : {std::optional<std::string>("1.2.0"),
                                             std::optional<std::string>("1.3.0"), std::optional<std::string>()}) {
    install_word(version);
    ui.frame();
    EXPECT_TRUE(shown("word/Open"));
    EXPECT_FALSE(shown("word/Update")) << version.value_or("no recorded version");
  }
}

TEST_F(PageTest, InstallStartsOneJobAndTheRowShowsASpinnerFromTheNextFrame) {
  ui.app->releases = feed();
  // An earlier failure notice, which starting an install is expected to clear.
  ui.app->notice = Notice{"Pelmor Folvo could not be installed", true};
  ui.frame();
  ASSERT_TRUE(ui.click("word/Install"));

  ASSERT_EQ(ui.world.installs.size(), 1u);
  const InstallJob& job = ui.world.installs[0];
  EXPECT_EQ(job.file, SCRIVO_FILE);
  EXPECT_EQ(job.version, "1.2.0");
  EXPECT_EQ(job.entry, row(0).entry);
  EXPECT_EQ(job.index, 0u);
  EXPECT_EQ(job.platform, Platform::Windows);
  // The row turns to Downloading at the click itself, with 0 done out of the file's size.
  EXPECT_EQ(row(0).state, RowState(Downloading{0, SCRIVO_FILE.size}));
  EXPECT_FALSE(ui.app->notice);

  // The job's sender reaches the window.
  ASSERT_TRUE(job.sender.send(WorkerMsg{WorkerMsg::Progress{.index = 0, .done = 1'572'864, .total = 2'621'440}}));
  ui.frame();
  EXPECT_EQ(row(0).state, RowState(Downloading{1'572'864, 2'621'440}));
  EXPECT_TRUE(shown("word/spinner"));
  EXPECT_FALSE(shown("word/Install"));

  // Clicking where the button was starts nothing more.
  ASSERT_TRUE(ui.click("word/spinner"));
  ui.frame();
  EXPECT_EQ(ui.world.installs.size(), 1u);

  // The other rows stay as they were.
  EXPECT_TRUE(shown("pdf/Install"));
  EXPECT_EQ(row(1).state, RowState(Idle{}));
}

TEST_F(PageTest, UpdateStartsTheSameInstallAsInstall) {
  ui.app->releases = feed();
  ui.frame();
  ASSERT_TRUE(ui.click("word/Install"));
  ASSERT_EQ(ui.world.installs.size(), 1u);
  // The row is set back to Idle by hand, as if the first install had ended, so Update can be
  // drawn.
  row(0).state = Idle{};
  install_word("1.0.0");
  ui.frame();
  ASSERT_TRUE(ui.click("word/Update"));

  ASSERT_EQ(ui.world.installs.size(), 2u);
  const InstallJob& install = ui.world.installs[0];
  const InstallJob& update = ui.world.installs[1];
  EXPECT_EQ(update.file, install.file);
  EXPECT_EQ(update.version, install.version);
  EXPECT_EQ(update.entry, install.entry);
  EXPECT_EQ(update.index, install.index);
  EXPECT_EQ(update.platform, install.platform);
  EXPECT_EQ(row(0).state, RowState(Downloading{0, SCRIVO_FILE.size}));
}

TEST_F(PageTest, ARefusedInstallThreadGivesTheRowBackWithAnErrorNotice) {
  ui.app->releases = feed();
  ui.world.refuse_install_threads = true;
  ui.frame();
  ASSERT_TRUE(ui.click("pdf/Install"));
  EXPECT_TRUE(ui.world.installs.empty());
  EXPECT_EQ(row(1).state, RowState(Idle{}));
  EXPECT_EQ(ui.app->notice, (Notice{"Pelmor Folvo could not be installed", true}));
  ui.frame();
  EXPECT_TRUE(shown("pdf/Install"));
}

TEST_F(PageTest, ABusyRowShowsASpinnerAndNoButton) {
  ui.app->releases = feed();
  install_word("1.0.0");
  // Both busy states, including a download whose total is still 0, replace every button with the
  // spinner.
  for (const RowState& state : {RowState(Downloading{0, 0}), RowState(Installing{})}) {
    row(0).state = state;
    ui.frame();
    EXPECT_TRUE(shown("word/spinner"));
    for (const char* name : {"word/Open", "word/Update", "word/Install", "word/About this app"}) {
      EXPECT_FALSE(shown(name)) << name;
    }
  }
  const auto spinner = ui.item("word/spinner"), card = ui.item("word/card");
  // The spinner takes the rightmost button's place, one card margin in from the card's edge.
  EXPECT_FLOAT_EQ(spinner->max_x, card->max_x - CARD_MARGIN);
}

TEST_F(PageTest, OnlyADownloadingRowHasAProgressBar) {
  // Done is larger than total here, and the bar is still drawn at its fixed width.
  row(0).state = Downloading{5'767'168, 5'242'880};
  ui.frame();
  const auto bar = ui.item("word/progress bar");
  ASSERT_TRUE(bar);
  EXPECT_FLOAT_EQ(bar->max_x - bar->min_x, PROGRESS_BAR_WIDTH);
  // The bar is as tall as one ImGui frame, the height of a button.
  EXPECT_FLOAT_EQ(bar->max_y - bar->min_y, ImGui::GetFrameHeight());

  row(0).state = Installing{};
  ui.frame();
  EXPECT_FALSE(shown("word/progress bar"));
  row(0).state = Idle{};
  ui.frame();
  EXPECT_FALSE(shown("word/progress bar"));
}

TEST_F(PageTest, OpenStartsTheInstalledProgramOrSaysItCouldNotBeOpened) {
  test::TempDir dir;
  // A missing program, then a file without the execute bit, each give the same could-not-be-opened
  // notice.
  row(0).installed_path = dir / "pelmor-scrivo.exe";  // not there
  ui.frame();
  ASSERT_TRUE(ui.click("word/Open"));
  EXPECT_EQ(ui.app->notice, (Notice{"Pelmor Scrivo could not be opened.", true}));

  test::write_file(dir / "not-runnable.exe", "#!/bin/sh\nexit 0\n");  // no execute bit
  row(0).installed_path = dir / "not-runnable.exe";
  ui.app->notice.reset();
  ASSERT_TRUE(ui.click("word/Open"));
  EXPECT_EQ(ui.app->notice, (Notice{"Pelmor Scrivo could not be opened.", true}));

  // The script writes its argument count next to itself, so the test can tell that it ran and with
  // how many arguments.
  test::write_script(dir / "pelmor-scrivo.exe", "printf '%s' \"$#\" > \"$0.ran\"\n");
  row(0).installed_path = dir / "pelmor-scrivo.exe";
  ASSERT_TRUE(ui.click("word/Open"));
  EXPECT_FALSE(ui.app->notice) << "a started program clears the notice";
  // The program runs on its own, so the file is waited for, and also for its content, since it can
  // exist before printf has written.
  ASSERT_TRUE(eventually(WAIT, [&] { return fs::exists(dir / "pelmor-scrivo.exe.ran") &&
                                      !test::read_file(dir / "pelmor-scrivo.exe.ran").empty(); }));
  EXPECT_EQ(test::read_file(dir / "pelmor-scrivo.exe.ran"), "0") << "started without arguments";
}

TEST_F(PageTest, AboutOpensTheAppsPageOrSaysTheBrowserCouldNotBeOpened) {
  ui.frame();
  {
    test::StandInOpener opener(1);
    ASSERT_TRUE(ui.click("mail/About this app"));
    EXPECT_EQ(opener.args(), std::string(APPS_PAGE_URL) + "\n");
    EXPECT_EQ(ui.app->notice, (Notice{"Your browser could not be opened.", true}));
    // Opening the page touches no row state, only the notice.
    EXPECT_EQ(row(2).state, RowState(Idle{}));
  }
  {
    test::StandInOpener opener(0);
    ASSERT_TRUE(ui.click("pdf/About this app"));
    EXPECT_EQ(opener.args(), std::string(APPS_PAGE_URL) + "\n");
    EXPECT_FALSE(ui.app->notice);
  }
}

TEST_F(PageTest, TheLauncherNoticeShowsOnlyForANewerLauncher) {
  Releases releases = feed();
  ui.app->releases = releases;
  ui.frame();
  // With no launcher entry, then an equal version, the link stays hidden; only a newer version
  // shows it.
  EXPECT_FALSE(shown("Download it")) << "the feed has no launcher entry";

  releases.apps["launcher"].version = LAUNCHER_VERSION;
  ui.app->releases = releases;
  ui.frame();
  EXPECT_FALSE(shown("Download it"));

  releases.apps["launcher"].version = "v999";
  ui.app->releases = releases;
  ui.frame();
  const auto link = ui.item("Download it");
  ASSERT_TRUE(link);
  EXPECT_LT(link->max_y, ui.item("word/card")->min_y) << "above the cards";
}

TEST_F(PageTest, TheDownloadLinkOpensTheAppsPageAndShowsNothingEitherWay) {
  Releases releases = feed();
  releases.apps["launcher"].version = "v999";
  ui.app->releases = releases;
  // A success notice that the link must leave alone, whether the opener fails or succeeds.
  ui.app->notice = Notice{"Pelmor Scrivo 1.2.0 is installed.", false};
  ui.frame();
  {
    test::StandInOpener opener(1);
    ASSERT_TRUE(ui.click("Download it"));
    EXPECT_EQ(opener.args(), std::string(APPS_PAGE_URL) + "\n");
    EXPECT_EQ(ui.app->notice, (Notice{"Pelmor Scrivo 1.2.0 is installed.", false}));
  }
  {
    test::StandInOpener opener(0);
    ASSERT_TRUE(ui.click("Download it"));
    EXPECT_EQ(opener.args(), std::string(APPS_PAGE_URL) + "\n");
    EXPECT_EQ(ui.app->notice, (Notice{"Pelmor Scrivo 1.2.0 is installed.", false}));
  }
  // Neither click started an install.
  EXPECT_TRUE(ui.world.installs.empty());
}

// Every place where the page shows text from outside, filled with 1 MiB:
// ImGui puts each character of a label into the window's one draw list,
// which holds 65,536 vertices, and aborts the program beyond that.
TEST_F(PageTest, AMebibyteOfTextInEveryPlaceTheFeedReachesIsDrawnWithoutAbort) {
  const std::string big(1 << 20, 'x');
  Releases releases = feed();
  // The leading digits keep these versions newer than the installed and built-in ones, so the
  // notice and Update are drawn with the long text.
  releases.apps["launcher"].version = "9." + big;
  releases.apps["word"].version = "2." + big;
  releases.apps["pdf"].version = "9";
  ui.app->releases = releases;
  install_word("1.0.0");
  row(1).installed_path = "/nowhere/pelmor-folvo.exe";
  // Row 1's recorded version is drawn too, so it is filled with the same long text.
  row(1).installed_version = big;  // installed.json is text from outside too
  ui.app->check_message = "Checked just now. Pelmor Scrivo 2." + big + " is out.";
  ui.app->list_error = big;
  ui.app->notice = Notice{"Pelmor Scrivo 2." + big + " is installed.", false};

  // Several frames, so the draw data measured is from a frame laid out after the change.
  for (int i = 0; i < 3; ++i) ui.frame();
  ASSERT_NE(ImGui::GetDrawData(), nullptr);
  EXPECT_LT(ImGui::GetDrawData()->TotalVtxCount, 65'536);
  EXPECT_TRUE(shown("Download it"));
  EXPECT_TRUE(shown("word/Update"));
  for (const char* name : {"subtitle", "list error", "notice"}) {
    const auto label = ui.item(name);
    ASSERT_TRUE(label) << name;
    // A label kept under 2000 points tall shows the text was cut, not wrapped into thousands of
    // lines.
    EXPECT_LT(label->max_y - label->min_y, 2000.0f) << name;
  }
}

TEST_F(PageTest, EachRowsIconIsUploadedOnceUnderTheAppsIdentifier) {
  // Three rows, three icons, all uploaded by the SetUp frame.
  EXPECT_EQ(ui.textures->uploads, 3) << "in the first frame";
  for (int i = 0; i < 5; ++i) ui.frame();
  // Changing a row's state and the feed must not make the page upload any icon again.
  row(0).state = Downloading{1, 2};
  ui.app->releases = feed();
  ui.frame();
  EXPECT_EQ(ui.textures->uploads, 3);
  EXPECT_EQ(ui.textures->names, (std::vector<std::string>{"pelmor-scrivo", "pelmor-folvo", "pelmor-postraweb"}));
  for (std::size_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(row(i).icon && *row(i).icon) << i;
    EXPECT_EQ((*row(i).icon)->width, 256u);
    EXPECT_EQ((*row(i).icon)->height, 256u);
    // After the frame only the row holds the icon, so the texture's lifetime follows the row.
    EXPECT_EQ(row(i).icon->use_count(), 1) << "the frame's own handle is gone after the frame";
  }
}

}  // namespace
}  // namespace pelmor
