// A row's buttons and actions without a window: which buttons an idle row
// offers, how an installed program is started, an install that has nothing
// to install, the real install thread, and the apps page through a stand-in
// xdg-open on PATH.
#include "main/row_actions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>

#include "fs_fixtures.h"
#include "main/app_state.h"
#include "main/build_settings.h"
#include "main/web_page.h"
#include "support/app_fakes.h"
#include "support/http_init.h"
#include "support/raw_listener.h"
#include "support/stand_in_opener.h"

namespace pelmor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using std::nullopt;

TEST(RowButtons, ByWhatIsInstalledAndWhatIsOut) {
  const std::optional<fs::path> installed("/apps/scrivo.exe");
  const std::optional<std::string> newer("1.2.0");
  using B = std::vector<RowButton>;
  EXPECT_EQ(row_buttons(nullopt, nullopt, true), (B{{"Install", true, RowAction::Install}}));
  EXPECT_EQ(row_buttons(nullopt, nullopt, false), (B{{"About this app", false, RowAction::About}}));
  EXPECT_EQ(row_buttons(installed, nullopt, true), (B{{"Open", true, RowAction::Open}}));
  EXPECT_EQ(row_buttons(installed, nullopt, false), (B{{"Open", true, RowAction::Open}}));
  // Right to left: Open at the edge, Update to its left.
  EXPECT_EQ(row_buttons(installed, newer, true),
            (B{{"Open", true, RowAction::Open}, {"Update", false, RowAction::Install}}));
}

TEST(OpenCommand, AnAppBundleGoesThroughOpenAnythingElseStartsItself) {
  const struct {
    const char* path;
    bool bundle;
  } cases[] = {
      {"/Applications/Pelmor Scrivo.app", true},
      {"X.app", true},
      {"dir.v2/X.app", true},
      {"..app", true},
      {"X.APP", false},
      {"X.App", false},
      {".app", false},
      {"/Applications/.app", false},
      {"a.b/c", false},
      {"X.app.exe", false},
      {"X.appx", false},
      {"X", false},
      {"..", false},
      {"C:\\Programs\\pelmor-scrivo.exe", false},
  };
  for (const auto& c : cases) {
    const Command command = open_command(c.path);
    if (c.bundle) {
      EXPECT_EQ(command.program, fs::path("open")) << c.path;
      EXPECT_EQ(command.args, (std::vector<std::string>{"-a", c.path})) << c.path;
    } else {
      // A path without a folder part is the file in the working folder, not
      // a name to look up on PATH.
      const fs::path expected = fs::path(c.path).has_parent_path() ? fs::path(c.path) : fs::path(".") / c.path;
      EXPECT_EQ(command.program, expected) << c.path;
      EXPECT_TRUE(command.args.empty()) << c.path;
    }
  }
  EXPECT_EQ(open_command("pelmor-scrivo.exe").program, fs::path("./pelmor-scrivo.exe"));
}

class ActionTest : public ::testing::Test {
 protected:
  test::FakeWorld world;
  AppState state{world.context(), world.services()};
};

TEST_F(ActionTest, InstallWithoutAFileToInstallChangesNothing) {
  state.notice = Notice{"Pelmor Scrivo 1.0.0 is installed.", false};
  const Notice before = *state.notice;

  carry_out_row_action(state, 0, RowAction::Install);  // no feed held
  Releases feed;
  state.releases = feed;
  carry_out_row_action(state, 0, RowAction::Install);  // the feed lacks the app
  feed.apps["word"].version = "1.2.0";
  feed.apps["word"].mac = Builds{.install = File{"https://example.test/a", 1, "ab"}, .download = nullopt};
  feed.apps["word"].windows = Builds{.install = nullopt, .download = File{"https://example.test/b", 1, "ab"}};
  state.releases = feed;
  carry_out_row_action(state, 0, RowAction::Install);  // no Windows install file

  EXPECT_TRUE(world.installs.empty());
  EXPECT_EQ(state.rows[0].state, RowState(Idle{}));
  EXPECT_EQ(state.notice, before);
}

TEST_F(ActionTest, OpenWithoutAnInstalledPathDoesNothing) {
  state.notice = Notice{"earlier", true};
  carry_out_row_action(state, 0, RowAction::Open);
  EXPECT_EQ(state.notice, (Notice{"earlier", true}));
}

// The default services start a real install thread, which reports through
// the window's channel like any worker.
TEST(DefaultServices, StartAnInstallThreadThatReportsItsOutcome) {
  test::init_http_once();
  test::TempDir temp;
  test::ScopedEnv env("TMPDIR", temp.path().string());
  env.clear_proxies();
  test::RefusingPort port;

  auto [sender, receiver] = make_channel<WorkerMsg>();
  // A key of its own keeps the work folder apart from other tests'.
  const CatalogEntry entry{"row-actions-test", "Pelmor Testo", "pelmor-testo", "", false};
  InstallJob job{.sender = sender,
                 .file = File{"http://127.0.0.1:" + std::to_string(port.port()) + "/testo.exe", 10, "00"},
                 .version = "1.0.0",
                 .entry = entry,
                 .context = GuiContext(),
                 .index = 2,
                 .platform = Platform::Windows};
  ASSERT_TRUE(default_services().start_install(std::move(job)));

  std::optional<WorkerMsg> message;
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < until) {
    message.reset();
    if (receiver.try_recv(message) == RecvStatus::Message &&
        std::holds_alternative<WorkerMsg::Finished>(message->value)) {
      break;
    }
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(message && std::holds_alternative<WorkerMsg::Finished>(message->value)) << "no outcome";
  const auto& finished = std::get<WorkerMsg::Finished>(message->value);
  EXPECT_EQ(finished.index, 2u);
  EXPECT_TRUE(std::holds_alternative<UserMessage>(finished.outcome));
  EXPECT_FALSE(fs::exists(temp / "pelmor-launcher-row-actions-test"));
}

TEST(OpenWebPage, HandsTheAppsPageToTheOpenerAndReportsItsOutcome) {
  {
    test::StandInOpener opener(0);
    EXPECT_TRUE(open_web_page());
    EXPECT_EQ(opener.args(), std::string(APPS_PAGE_URL) + "\n");
    EXPECT_EQ(std::string(APPS_PAGE_URL), "https://" + std::string(WEB_HOST) + "/apps");
  }
  {
    test::StandInOpener opener(1);
    EXPECT_FALSE(open_web_page());
    EXPECT_EQ(opener.args(), std::string(APPS_PAGE_URL) + "\n");
  }
  {
    test::TempDir empty;
    test::ScopedEnv path("PATH", empty.path().string());
    EXPECT_FALSE(open_web_page()) << "no opener at all";
  }
}

}  // namespace
}  // namespace pelmor
