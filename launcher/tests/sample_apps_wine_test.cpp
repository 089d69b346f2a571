// The sample feed's Windows downloads as the Windows launcher meets them, run
// under Wine: the program notes each start with its name, version and command
// line; the installer, run with "/S" and nothing else, puts the program at
// %LOCALAPPDATA%\<name>\<id>.exe. The prefix is the one that the CTest
// fixture made (WINEPREFIX); its server and services already run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fs_fixtures.h"
#include "install/feed.h"
#include "platform/http_client.h"
#include "sample_feed.h"
#include "support/http_init.h"
#include "wine_probe.h"

namespace pelmor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using sample::SampleFeed;
using namespace wine;

// Serves the sample feed from a temporary folder for each test. The started programs report
// through marker files whose folder is passed in the environment as a Windows path.
class SampleAppsUnderWine : public testing::Test {
 protected:
  // Reads WINEPREFIX once per suite. The prefix is kept only if it holds system.reg, so an unset
  // or unmade prefix leaves prefix_ empty and SetUp fails every test.
  static void SetUpTestSuite() {
    const char* prefix = std::getenv("WINEPREFIX");
    if (prefix == nullptr || !fs::is_regular_file(fs::path(prefix) / "system.reg")) return;
    prefix_ = prefix;
  }

  void SetUp() override {
    ASSERT_FALSE(prefix_.empty()) << "WINEPREFIX names no Wine prefix: the CTest fixture makes it";
    test::init_http_once();
    env_.clear_proxies();
    // The programs run under Wine, so they are given the marker folder in Windows form.
    env_.set("PELMOR_SAMPLE_MARKERS", windows_path(markers_));
    fs::create_directories(markers_);

    // Loads the Windows builds from the configured folder. On failure, the assertion prints the
    // stamp error's text.
    auto builds = sample::load_windows_builds(PELMOR_WINDOWS_APPS_DIR);
    ASSERT_TRUE(std::holds_alternative<sample::WindowsBuilds>(builds))
        << std::get<sample::StampError>(builds).text;
    builds_ = std::get<sample::WindowsBuilds>(builds);
    auto downloads = sample::windows_downloads(builds_);
    ASSERT_TRUE(std::holds_alternative<std::vector<sample::Download>>(downloads));
    // The feed keeps its files under temp_, so they go away with each test.
    feed_ = std::make_unique<SampleFeed>(temp_ / "feed", std::get<std::vector<sample::Download>>(downloads));
    ASSERT_TRUE(feed_->start(0).has_value());
  }

  // The app's install file as the feed publishes it now, saved under its own
  // file name in a folder of its own.
  fs::path fetch(const std::string& key) {
    // Reads the feed afresh on each call, because a served file moves the feed on. Two fetches of
    // "word" therefore give versions 1.0.0 and 1.1.0.
    auto releases = read_releases(get_bytes(feed_->feed_url()));
    if (!std::holds_alternative<Releases>(releases)) {
      ADD_FAILURE() << "the feed does not read";
      return {};
    }
    const File& file = *std::get<Releases>(releases).apps.at(key).windows->install;
    const std::string body = get_bytes(file.url);
    // get_bytes returns a short body when a read fails partway, and this size check is where that
    // shows up.
    EXPECT_EQ(body.size(), file.size);
    // Each fetch gets its own numbered folder: download-1, download-2 and so on. Two versions with
    // the same file name can then sit side by side.
    const fs::path path = temp_ / ("download-" + std::to_string(++fetched_)) / fs::path(file.url).filename();
    test::write_file(path, body);
    return path;
  }

  // Returns an empty body if the request fails. Otherwise it appends 64 KiB chunks until a read
  // reports 0 bytes or an error.
  static std::string get_bytes(const std::string& url) {
    auto response = http_get(url);
    if (!std::holds_alternative<HttpResponse>(response)) return {};
    std::string body;
    std::byte buffer[64 * 1024];
    for (;;) {
      auto got = std::get<HttpResponse>(response).read(buffer);
      if (!std::holds_alternative<std::size_t>(got) || std::get<std::size_t>(got) == 0) return body;
      body.append(reinterpret_cast<const char*>(buffer), std::get<std::size_t>(got));
    }
  }

  // Static, so the prefix found once in SetUpTestSuite is shared by every test in the suite.
  static inline fs::path prefix_;
  test::ScopedEnv env_;
  test::TempDir temp_;
  // Relies on temp_ being declared above, so temp_ is built before this path is formed from it.
  fs::path markers_ = temp_ / "markers";
  sample::WindowsBuilds builds_;
  // Made in SetUp, once the downloads it serves are known.
  std::unique_ptr<SampleFeed> feed_;
  int fetched_ = 0;
};

TEST_F(SampleAppsUnderWine, ProgramNotesEveryStartWithItsNameVersionAndCommandLine) {
  const fs::path word = fetch("word");  // 1.0.0; served in full, so the feed moves on
  const fs::path next_word = fetch("word");
  ASSERT_EQ(word.filename(), "pelmor-scrivo.exe");

  struct Start {
    fs::path program;
    std::vector<std::string> args;
    std::string version;
    // Quoted the way the command line carries it: the argument with a space is wrapped in quotes,
    // and the others appear bare.
    std::string arguments;  // as the command line carries them
  };
  const std::vector<Start> starts = {
      {word, {}, "1.0.0", ""},
      {next_word, {"two words", "Jürgen", "--flag"}, "1.1.0", "\"two words\" Jürgen --flag"},
      {word, {}, "1.0.0", ""},
  };
  for (const Start& start : starts) {
    EXPECT_EQ(run_under_wine(start.program, start.args), 0);
  }

  // One new file per start, in the order of the starts; nothing half written.
  ASSERT_EQ(test::names_in(markers_),
            (std::vector<std::string>{"pelmor-scrivo-1.txt", "pelmor-scrivo-2.txt", "pelmor-scrivo-3.txt"}));
  for (std::size_t i = 0; i < starts.size(); ++i) {
    SCOPED_TRACE(i);
    const auto marker = read_marker(markers_ / ("pelmor-scrivo-" + std::to_string(i + 1) + ".txt"));
    ASSERT_TRUE(marker.has_value());
    EXPECT_EQ(marker->name, "Pelmor Scrivo");
    EXPECT_EQ(marker->version, starts[i].version);
    // The command line must contain the program's Windows path. arguments_of then gives what
    // follows it.
    EXPECT_NE(marker->command_line.find(windows_path(starts[i].program)), std::string::npos)
        << marker->command_line;
    EXPECT_EQ(arguments_of(marker->command_line), starts[i].arguments) << marker->command_line;
  }
}

TEST_F(SampleAppsUnderWine, ProgramWithNowhereToNoteItsStartFails) {
  // The program fetched for "pdf". It has nowhere to note its start in any of the cases below.
  const fs::path folvo = fetch("pdf");
  const struct {
    std::optional<std::string> markers;
    int exit_code;
  } cases[] = {
      {std::nullopt, 2},
      {"", 2},
      {windows_path(temp_ / "missing"), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.markers.value_or("(unset)"));
    test::ScopedEnv env("PELMOR_SAMPLE_MARKERS", c.markers);
    EXPECT_EQ(run_under_wine(folvo, {}), c.exit_code);
  }
  EXPECT_FALSE(fs::exists(temp_ / "missing"));
  // The fixture's own marker folder stays empty, which shows that no case fell back to writing
  // there.
  EXPECT_TRUE(test::names_in(markers_).empty());
}

TEST_F(SampleAppsUnderWine, InstallerPutsTheProgramInPlaceOnlyWhenRunSilently) {
  const fs::path local_app_data = prefix_folder(prefix_, "LOCALAPPDATA");
  ASSERT_TRUE(fs::is_directory(local_app_data)) << "no %LOCALAPPDATA% in the prefix: " << local_app_data;
  const fs::path folder = local_app_data / "Pelmor Postra";
  const fs::path program = folder / "pelmor-postraweb.exe";
  // The prefix outlives the test, so a folder left by an earlier run is removed first.
  fs::remove_all(folder);
  const fs::path setup = fetch("mail");  // 1.0.0
  const fs::path next_setup = fetch("mail");
  ASSERT_EQ(setup.filename(), "pelmor-postraweb-setup.exe");

  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"/s"}, {"S"}, {"/S", "/D"}, {"/D", "/S"}, {"/S "}}) {
    SCOPED_TRACE(testing::PrintToString(args));
    EXPECT_EQ(run_under_wine(setup, args), 2);
    EXPECT_FALSE(fs::exists(folder));
  }

  // Installed, then updated in place by the next version's installer.
  for (const auto& [installer, version] : {std::pair{setup, "1.0.0"}, std::pair{next_setup, "1.1.0"}}) {
    SCOPED_TRACE(version);
    ASSERT_EQ(run_under_wine(installer, {"/S"}), 0);
    ASSERT_TRUE(fs::is_regular_file(program));
    // The install folder holds just the program, including after the update writes over it.
    EXPECT_EQ(test::names_in(folder), std::vector<std::string>{"pelmor-postraweb.exe"});
    // The expected program bytes are the built program stamped with the app's name, id and this
    // pass's version.
    auto expected = sample::stamped(builds_.program, {"Pelmor Postra", "pelmor-postraweb", version});
    ASSERT_TRUE(std::holds_alternative<std::string>(expected));
    // Uses a plain == so that a failure does not print both programs' bytes.
    EXPECT_TRUE(test::read_file(program) == std::get<std::string>(expected)) << "not the stamped program";

    // Emptying the marker folder makes this start the program's first, so its marker is number 1.
    fs::remove_all(markers_);
    fs::create_directories(markers_);
    ASSERT_EQ(run_under_wine(program, {}), 0);
    const auto marker = read_marker(markers_ / "pelmor-postraweb-1.txt");
    ASSERT_TRUE(marker.has_value());
    EXPECT_EQ(marker->name, "Pelmor Postra");
    EXPECT_EQ(marker->version, version);
    EXPECT_EQ(arguments_of(marker->command_line), "");
  }
  // Removes the installed app from the prefix, since the prefix is kept after the test.
  fs::remove_all(folder);
}

}  // namespace
}  // namespace pelmor
