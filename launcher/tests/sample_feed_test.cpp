// The sample releases server that the end-to-end test and the try-it script
// stand on: what it serves reads as a feed, every download matches its
// published size and digest, a download served in full brings out the next
// version, and the served programs and installer do what they stand for. The
// Windows downloads are checked here by their bytes; what they do when run is
// checked under Wine (sample_apps_wine_test.cpp).
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fs_fixtures.h"
#include "install/feed.h"
#include "platform/http_client.h"
#include "platform/process.h"
#include "sample_feed.h"
#include "support/digest.h"
#include "support/http_init.h"
#include "windows_apps/stamp.h"

// posix_spawn is given the test's own environment, so the child sees the proxy variables already
// cleared by the test.
extern char** environ;

namespace pelmor {
namespace {

namespace fs = std::filesystem;
using sample::SampleFeed;

// On failure this returns a message in place of the body, so a broken fetch shows up as a failed
// read or a mismatch rather than stopping the test; the body is read as text with 1 << 20 (1 MiB)
// passed as the limit.
std::string get_text(const std::string& url) {
  auto response = http_get(url);
  if (auto* failed = std::get_if<RequestFailed>(&response)) return "request failed: " + failed->detail;
  auto text = std::get<HttpResponse>(response).read_text(1 << 20);
  if (auto* failed = std::get_if<ReadFailed>(&text)) return "read failed: " + failed->detail;
  return std::get<std::string>(text);
}

// Records a non-fatal failure and returns an empty Releases so the test goes on; a later apps.at()
// on that empty map throws, and gtest reports the throw as a failure.
Releases read_feed(const std::string& text) {
  auto read = read_releases(text);
  if (auto* error = std::get_if<ReadError>(&read)) {
    ADD_FAILURE() << "the feed does not read (" << error->text() << "): " << text;
    return {};
  }
  return std::get<Releases>(read);
}

using test::sha256_of;

// The whole body, which need not be text.
std::string get_bytes(const std::string& url) {
  // As in get_text, failures come back as message text in place of the body.
  auto response = http_get(url);
  if (auto* failed = std::get_if<RequestFailed>(&response)) return "request failed: " + failed->detail;
  std::string body;
  std::byte buffer[64 * 1024];
  // Reads 64 KiB at a time until a read returns 0 bytes, so the body's size and digest cover every
  // byte served.
  for (;;) {
    auto got = std::get<HttpResponse>(response).read(buffer);
    if (auto* failed = std::get_if<ReadFailed>(&got)) return "read failed: " + failed->detail;
    const std::size_t n = std::get<std::size_t>(got);
    if (n == 0) return body;
    body.append(reinterpret_cast<const char*>(buffer), n);
  }
}

// Empty when this build has no sample Windows apps (no mingw-w64 compiler).
const fs::path WINDOWS_APPS_DIR = PELMOR_WINDOWS_APPS_DIR;

// Each test gets a fresh feed in a fresh temporary root, so the versions that downloads move on
// never leak from one test to the next.
class SampleFeedServer : public testing::Test {
 protected:
  void SetUp() override {
    test::init_http_once();
    // Clearing the proxy variables keeps the local requests from being sent through a proxy.
    env_.clear_proxies();
    // start(0) must succeed before any test body runs; feed_url() and url() then point at the
    // address it is serving on.
    ASSERT_TRUE(feed_.start(0).has_value());
  }
  test::ScopedEnv env_;
  test::TempDir root_;
  // Declared after root_, so root_ exists when the feed is built on its path and is still there
  // when the feed is destroyed.
  SampleFeed feed_{root_.path()};
};

// The feed lists four apps: the launcher itself, with no Windows download, and the three sample
// apps, each at 1.0.0.
TEST_F(SampleFeedServer, FeedListsEveryAppWithDownloadsThatMatchWhatIsPublished) {
  const Releases releases = read_feed(get_text(feed_.feed_url()));
  ASSERT_EQ(releases.apps.size(), 4u);
  EXPECT_EQ(releases.apps.at("launcher").version, "0.1.31");
  EXPECT_FALSE(releases.apps.at("launcher").windows.has_value());

  for (const auto& app : sample::sample_apps()) {
    SCOPED_TRACE(app.key);
    const AppRelease& release = releases.apps.at(app.key);
    EXPECT_EQ(release.version, "1.0.0");
    ASSERT_TRUE(release.windows && release.windows->install);
    const File& file = *release.windows->install;
    // rfind(prefix, 0) == 0 is a starts-with test: every download must be served from this same
    // server.
    EXPECT_EQ(file.url.rfind(feed_.url("/"), 0), 0u) << file.url;

    // Fetching this in full also publishes 1.1.0 of the app, but the releases checked here were
    // read before that.
    const std::string body = get_text(file.url);
    EXPECT_EQ(body.size(), file.size);
    EXPECT_EQ(sha256_of(body), file.sha256);
    // Without the Windows builds, each download is a shell script.
    EXPECT_EQ(body.rfind("#!/bin/sh\n", 0), 0u);
  }
}

TEST_F(SampleFeedServer, ADownloadServedInFullPublishesTheNextVersionOfThatAppOnly) {
  const Releases before = read_feed(get_text(feed_.feed_url()));
  const File first = *before.apps.at("word").windows->install;
  // The body is thrown away; only the fact that the file was served in full counts.
  get_text(first.url);

  const Releases after = read_feed(get_text(feed_.feed_url()));
  EXPECT_EQ(after.apps.at("word").version, "1.1.0");
  EXPECT_EQ(after.apps.at("pdf").version, "1.0.0");
  EXPECT_EQ(after.apps.at("mail").version, "1.0.0");
  const File next = *after.apps.at("word").windows->install;
  // The next version has its own URL and its own digest, so a client holding the old entry cannot
  // be served the new bytes by mistake.
  EXPECT_NE(next.url, first.url);
  EXPECT_NE(next.sha256, first.sha256);
  const std::string body = get_text(next.url);
  EXPECT_EQ(sha256_of(body), next.sha256);
  // The 1.1.0 script carries its own version in the line it logs when run.
  EXPECT_NE(body.find("opened Pelmor Scrivo 1.1.0"), std::string::npos);

  // Fetching the newer file does not move the app on any further.
  EXPECT_EQ(read_feed(get_text(feed_.feed_url())).apps.at("word").version, "1.1.0");
}

TEST_F(SampleFeedServer, ASpoiltDownloadKeepsItsPublishedDigestAndDoesNotMoveTheAppOn) {
  // The published entry is taken before tampering, so the spoilt bytes can be compared with it.
  const File file = *read_feed(get_text(feed_.feed_url())).apps.at("pdf").windows->install;
  feed_.tamper("pdf", true);
  // get_bytes is used because spoilt bytes need not be text.
  const std::string spoilt = get_bytes(file.url);
  // Spoiling keeps the size and changes the content, so a client must check the digest and not the
  // length alone.
  EXPECT_EQ(spoilt.size(), file.size);
  EXPECT_NE(sha256_of(spoilt), file.sha256);
  const Releases after = read_feed(get_text(feed_.feed_url()));
  EXPECT_EQ(after.apps.at("pdf").version, "1.0.0");
  EXPECT_EQ(after.apps.at("pdf").windows->install->sha256, file.sha256);
  // Other apps are served as published.
  const File word = *after.apps.at("word").windows->install;
  EXPECT_EQ(sha256_of(get_bytes(word.url)), word.sha256);

  // Once the download is served intact again, this single full fetch is enough to move pdf on to
  // 1.1.0.
  feed_.tamper("pdf", false);
  EXPECT_EQ(sha256_of(get_bytes(file.url)), file.sha256);
  EXPECT_EQ(read_feed(get_text(feed_.feed_url())).apps.at("pdf").version, "1.1.0");
}

TEST_F(SampleFeedServer, AnAppLeftOutIsNotListedUntilItIsBack) {
  // Leaving out mail drops its entry from the feed: 4 apps become 3, and the app comes back once
  // restored.
  feed_.leave_out("mail", true);
  const Releases without = read_feed(get_text(feed_.feed_url()));
  EXPECT_EQ(without.apps.count("mail"), 0u);
  EXPECT_EQ(without.apps.size(), 3u);
  feed_.leave_out("mail", false);
  EXPECT_EQ(read_feed(get_text(feed_.feed_url())).apps.count("mail"), 1u);
}

// One stamp's bytes as the Windows programs lay it out.
std::string stamp_bytes(const std::string& name, const std::string& id, const std::string& version) {
  // The value-initialized struct is all zeros, so each text copied in without its closing zero
  // still ends in zero bytes, and the magic fills its field without a terminator.
  pelmor_stamp stamp{};
  std::memcpy(stamp.magic, PELMOR_STAMP_MAGIC, std::strlen(PELMOR_STAMP_MAGIC));
  std::memcpy(stamp.name, name.data(), name.size());
  std::memcpy(stamp.id, id.data(), id.size());
  std::memcpy(stamp.version, version.data(), version.size());
  return std::string(reinterpret_cast<const char*>(&stamp), sizeof stamp);
}

TEST(WindowsStamps, StampingRewritesEveryStampAndNothingElse) {
  // Layout: a 13-byte head, stamp A, 300 'm' bytes, stamp B, "tail", then stamp C missing its last
  // byte.
  const std::string head = "MZ head bytes", middle(300, 'm'), tail = "tail";
  const std::string build =
      head + stamp_bytes("A", "a", "0.0.0") + middle + stamp_bytes("B", "b", "9.9.9") + tail +
      // A stamp cut off by the end of the file is none.
      stamp_bytes("C", "c", "1.2.3").substr(0, PELMOR_STAMP_SIZE - 1);
  // Only the two whole stamps count; the cut-off C is not found.
  ASSERT_EQ(sample::stamps_in(build).size(), 2u);

  const sample::Stamp stamp{"Pelmor Scrivo", "pelmor-scrivo", "1.1.0"};
  // The stamped copy is the same size as the build, and both stamps carry the new texts.
  auto copy = sample::stamped(build, stamp);
  ASSERT_TRUE(std::holds_alternative<std::string>(copy));
  const std::string& bytes = std::get<std::string>(copy);
  EXPECT_EQ(bytes.size(), build.size());
  EXPECT_EQ(sample::stamps_in(bytes), (std::vector<sample::Stamp>{stamp, stamp}));
  // Zeros after each new text: nothing of the longer old one shows through.
  EXPECT_EQ(bytes.substr(head.size(), PELMOR_STAMP_SIZE),
            stamp_bytes("Pelmor Scrivo", "pelmor-scrivo", "1.1.0"));
  EXPECT_EQ(bytes.substr(0, head.size()), head);
  EXPECT_EQ(bytes.substr(head.size() + PELMOR_STAMP_SIZE, middle.size()), middle);
  // The last PELMOR_STAMP_SIZE - 1 bytes are exactly the cut-off stamp C, and they come through
  // unchanged.
  EXPECT_EQ(bytes.substr(build.size() - PELMOR_STAMP_SIZE + 1), build.substr(build.size() - PELMOR_STAMP_SIZE + 1));

  // A text fills its field less the closing zero.
  const std::string longest(PELMOR_STAMP_NAME_SIZE - 1, 'n');
  // A name of PELMOR_STAMP_NAME_SIZE - 1 characters still leaves room for the closing zero, so it
  // is accepted.
  EXPECT_TRUE(std::holds_alternative<std::string>(sample::stamped(build, {longest, "a", "1"})));
  // Each of these is one character too long for one field, counting the closing zero, and each is
  // refused with a StampError.
  for (const sample::Stamp& too_long :
       {sample::Stamp{longest + "n", "a", "1"}, sample::Stamp{"A", std::string(PELMOR_STAMP_ID_SIZE, 'i'), "1"},
        sample::Stamp{"A", "a", std::string(PELMOR_STAMP_VERSION_SIZE, '1')}}) {
    EXPECT_TRUE(std::holds_alternative<sample::StampError>(sample::stamped(build, too_long))) << too_long.name;
  }
}

TEST(WindowsStamps, BuildsWithoutTheirStampsAreRefused) {
  test::TempDir dir;
  // A program build with its single stamp is as expected.
  test::write_file(dir / sample::WINDOWS_PROGRAM_FILE, "MZ" + stamp_bytes("A", "a", "1"));
  // An installer whose carried program lost its stamp.
  test::write_file(dir / sample::WINDOWS_INSTALLER_FILE, "MZ" + stamp_bytes("A", "a", "1"));
  auto loaded = sample::load_windows_builds(dir.path());
  ASSERT_TRUE(std::holds_alternative<sample::StampError>(loaded));
  // The installer must hold two stamps, its own and its carried program's, so one stamp is refused
  // with a message saying so.
  EXPECT_NE(std::get<sample::StampError>(loaded).text.find("holds 1 stamps, not 2"), std::string::npos);

  std::filesystem::remove(dir / sample::WINDOWS_PROGRAM_FILE);
  // With the program file gone, loading fails with a read error.
  loaded = sample::load_windows_builds(dir.path());
  ASSERT_TRUE(std::holds_alternative<sample::StampError>(loaded));
  EXPECT_NE(std::get<sample::StampError>(loaded).text.find("cannot read"), std::string::npos);
}

// The feed is built in SetUp and held by pointer, because its downloads are known only after the
// Windows builds have loaded.
class WindowsSampleFeed : public testing::Test {
 protected:
  void SetUp() override {
    if (WINDOWS_APPS_DIR.empty()) GTEST_SKIP() << "no sample Windows apps in this build (no mingw-w64)";
    test::init_http_once();
    env_.clear_proxies();
    auto builds = sample::load_windows_builds(WINDOWS_APPS_DIR);
    ASSERT_TRUE(std::holds_alternative<sample::WindowsBuilds>(builds))
        << std::get<sample::StampError>(builds).text;
    builds_ = std::get<sample::WindowsBuilds>(builds);
    auto downloads = sample::windows_downloads(builds_);
    ASSERT_TRUE(std::holds_alternative<std::vector<sample::Download>>(downloads));
    feed_ = std::make_unique<SampleFeed>(root_.path(), std::get<std::vector<sample::Download>>(downloads));
    ASSERT_TRUE(feed_->start(0).has_value());
  }
  test::ScopedEnv env_;
  test::TempDir root_;
  // Kept so the tests can compare each served download with the unstamped build it came from.
  sample::WindowsBuilds builds_;
  std::unique_ptr<SampleFeed> feed_;
};

TEST_F(WindowsSampleFeed, PublishesAStampedWindowsBuildOfEveryAppWithItsDigest) {
  // Every app is downloaded in full on the 1.0.0 pass, so the second pass finds every app at
  // 1.1.0.
  for (const char* version : {"1.0.0", "1.1.0"}) {
    // The first pass downloads every app in full, which publishes the next.
    const Releases releases = read_feed(get_text(feed_->feed_url()));
    for (const auto& app : sample::sample_apps()) {
      SCOPED_TRACE(app.key + " " + version);
      const AppRelease& release = releases.apps.at(app.key);
      EXPECT_EQ(release.version, version);
      ASSERT_TRUE(release.windows && release.windows->install);
      const File& file = *release.windows->install;

      const std::string body = get_bytes(file.url);
      EXPECT_EQ(body.size(), file.size);
      EXPECT_EQ(sha256_of(body), file.sha256);
      EXPECT_EQ(body.substr(0, 2), "MZ");
      // Stamping keeps the size, so each download is exactly as long as its build: the installer
      // for installer apps, the program for the others.
      const std::string& build = app.installer ? builds_.installer : builds_.program;
      EXPECT_EQ(body.size(), build.size());
      // The installer's own stamp and its carried program's.
      const sample::Stamp stamp{app.name, app.id, version};
      // An installer holds two stamps, its own and the one in its carried program; a program holds
      // one; each stamp carries this pass's version.
      EXPECT_EQ(sample::stamps_in(body), std::vector<sample::Stamp>(app.installer ? 2 : 1, stamp));
    }
  }
}

class SamplePrograms : public testing::Test {
 protected:
  test::TempDir temp_;
  // A quote and blanks in the folder name: every path goes through sh.
  fs::path dir_ = temp_ / "it's a folder";
  fs::path log_ = dir_ / "opened.log";

  // Writes the script and adds the owner's execute bit, so run_and_wait can start it directly.
  fs::path write_executable(const fs::path& path, const std::string& text) {
    test::write_file(path, text);
    fs::permissions(path, fs::perms::owner_exec, fs::perm_options::add);
    return path;
  }
};

TEST_F(SamplePrograms, ProgramNotesEachStartInTheLog) {
  const auto& word = sample::sample_apps().at(0);
  const fs::path program = write_executable(dir_ / "pelmor-scrivo.exe", sample::program_script(word, "1.0.0", log_));
  // Each run appends one line, so two runs give two lines.
  ASSERT_EQ(run_and_wait(Command{program, {}}), 0);
  ASSERT_EQ(run_and_wait(Command{program, {}}), 0);
  EXPECT_EQ(test::read_file(log_), "opened Pelmor Scrivo 1.0.0\nopened Pelmor Scrivo 1.0.0\n");
}

TEST_F(SamplePrograms, InstallerPutsTheProgramInPlaceOnlyWhenRunSilently) {
  // Index 2 of the sample apps must be an installer; the assert stops the test if it is not.
  const auto& mail = sample::sample_apps().at(2);
  ASSERT_TRUE(mail.installer);
  const fs::path local = dir_ / "Local";
  test::ScopedEnv env;
  env.set("LOCALAPPDATA", local.string());
  const fs::path installer =
      write_executable(dir_ / "setup.exe", sample::installer_script(mail, "1.1.0", log_));
  const fs::path program = local / "Pelmor Postra" / "pelmor-postraweb.exe";

  // No arguments, a lowercase "/s", and "/S" with "/D" all fail, and nothing is installed.
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"/s"}, {"/S", "/D"}}) {
    EXPECT_NE(run_and_wait(Command{installer, args}), 0);
  }
  EXPECT_FALSE(fs::exists(program));

  // Only a single "/S" installs, putting the program under LOCALAPPDATA, in the app's folder.
  ASSERT_EQ(run_and_wait(Command{installer, {"/S"}}), 0);
  ASSERT_TRUE(fs::exists(program));
  ASSERT_EQ(run_and_wait(Command{program, {}}), 0);
  EXPECT_EQ(test::read_file(log_), "opened Pelmor Postra 1.1.0\n");

  env.unset("LOCALAPPDATA");
  // Without LOCALAPPDATA the installer has nowhere to install, and it fails.
  EXPECT_NE(run_and_wait(Command{installer, {"/S"}}), 0);
}

// The program itself, serving either kind of download: the line it prints is
// what the try-it script reads.
struct ProgramCase {
  std::vector<std::string> args;
  // The shell-script downloads start with a shebang line; the Windows ones start with "MZ".
  std::string download_start;  // how a served download begins
};

// gtest prints the test parameter through this; only the arguments are shown.
void PrintTo(const ProgramCase& c, std::ostream* os) { *os << testing::PrintToString(c.args); }

class SampleFeedProgram : public testing::TestWithParam<ProgramCase> {};

TEST_P(SampleFeedProgram, PrintsItsAddressServesTheFeedAndStopsOnSigterm) {
  const ProgramCase& c = GetParam();
  // Only the Windows case needs the mingw-w64 builds; the script case runs in every build.
  if (c.download_start == "MZ" && WINDOWS_APPS_DIR.empty()) {
    GTEST_SKIP() << "no sample Windows apps in this build (no mingw-w64)";
  }
  test::init_http_once();
  test::ScopedEnv env;
  env.clear_proxies();
  test::TempDir root;

  int out[2];
  ASSERT_EQ(pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // In the child, stdout goes into the pipe and stderr to /dev/null, and the read end is closed.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::string program = PELMOR_SAMPLE_FEED_PATH, port_arg = "--port", port = "0", root_arg = "--root",
              root_dir = (root / "feed").string();
  std::vector<char*> argv = {program.data(), port_arg.data(), port.data(), root_arg.data(), root_dir.data()};
  // The arguments are copied, because GetParam() is const and argv needs non-const char pointers;
  // these strings must outlive the spawn call.
  std::vector<std::string> extra = c.args;
  for (std::string& arg : extra) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // Closing the parent's write end lets read() return 0 once the child closes stdout, which ends
  // the loop below.
  close(out[1]);

  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd readable{out[0], POLLIN, 0};
    // The 100 ms poll timeout lets the 10-second deadline be checked even when the child prints
    // nothing.
    if (poll(&readable, 1, 100) <= 0) continue;
    char buffer[256];
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    // A return of 0 (end of file) or an error ends the wait early.
    if (n <= 0) break;
    line.append(buffer, static_cast<std::size_t>(n));
  }
  close(out[0]);

  const std::string prefix = "listening on http://127.0.0.1:";
  // The line must be the prefix, at least one digit, and a newline that is its only non-digit
  // character.
  const bool printed = line.rfind(prefix, 0) == 0 && line.size() > prefix.size() + 1 && line.back() == '\n' &&
                       line.find_first_not_of("0123456789", prefix.size()) == line.size() - 1;
  if (printed) {
    const std::string text = get_text(line.substr(13, line.size() - 14) + "/api/desktop/releases");
    const Releases releases = read_feed(text);
    EXPECT_EQ(releases.apps.size(), 4u) << text;
    for (const auto& app : sample::sample_apps()) {
      if (!releases.apps.contains(app.key) || !releases.apps.at(app.key).windows ||
          !releases.apps.at(app.key).windows->install) {
        ADD_FAILURE() << app.key << " has no install file: " << text;
        continue;
      }
      const File& file = *releases.apps.at(app.key).windows->install;
      const std::string body = get_bytes(file.url);
      EXPECT_EQ(body.rfind(c.download_start, 0), 0u) << app.key;
      EXPECT_EQ(sha256_of(body), file.sha256) << app.key;
    }
  }
  // The child is stopped and reaped before the assertions below, so a failed check does not leave
  // it running.
  kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(printed) << "printed: " << line;
  // A SIGTERM must end the program with exit status 0, not by the signal itself.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_TRUE(fs::is_directory(root / "feed"));
}

// One run serves the scripts and one passes --windows; the lambda names the two cases Scripts and
// Windows.
INSTANTIATE_TEST_SUITE_P(Downloads, SampleFeedProgram,
                         testing::Values(ProgramCase{{}, "#!/bin/sh\n"}, ProgramCase{{"--windows"}, "MZ"}),
                         [](const testing::TestParamInfo<ProgramCase>& info) {
                           return info.param.args.empty() ? std::string("Scripts") : std::string("Windows");
                         });

}  // namespace
}  // namespace pelmor
