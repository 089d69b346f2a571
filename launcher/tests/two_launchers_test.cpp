// Two launcher processes of one user at work at once (two windows opened by
// a double click done twice): a child program started twice, on Linux and,
// as a Windows program, under Wine. Neither loses the other's entries in
// installed.json, and two attempts at one app take turns with its work
// folder, so that both succeed. Their locks stay beside the record; nothing
// of theirs stays in the temporary folder.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fs_fixtures.h"
#include "install/installed.h"
#include "platform/exe_path.h"
#include "platform/file_lock.h"
#include "platform/path_text.h"
#include "platform/process.h"
#include "support/digest.h"
#include "support/eventually.h"
#include "support/killable_child.h"
#include "support/scoped_env.h"
#include "support/two_launchers_downloads.h"

namespace pelmor {
namespace {

namespace fs = std::filesystem;
using test::names_in;
using test::read_file;
using test::write_file;
using Names = std::vector<std::string>;

// What a child does is waited for this long: plenty on a loaded machine.
constexpr std::chrono::seconds WAIT{20};

class TwoLaunchers : public ::testing::Test {
 protected:
  TwoLaunchers() {
    env_.clear_proxies();
    env_.set("APPDATA", path_to_utf8(dir_ / "roaming"));
    env_.set("LOCALAPPDATA", path_to_utf8(dir_ / "local"));
    // The system temporary folder: TMPDIR on POSIX, TMP on Windows.
    for (const char* name : {"TMPDIR", "TMP", "TEMP"}) env_.set(name, path_to_utf8(temp()));
    fs::create_directories(temp());
  }

  fs::path temp() const { return dir_ / "tmp"; }
  fs::path config() const { return dir_ / "roaming" / "Pelmor"; }
  fs::path program() const { return dir_ / "local" / "Programs" / "Pelmor Folvo" / "pelmor-folvo.exe"; }

  static fs::path child() { return current_exe_path()->parent_path() / PELMOR_TWO_LAUNCHERS_CHILD; }
  // Starts the child with `args` on a thread of its own; `code` gets its
  // exit code (none: it could not be run) when the thread is joined.
  std::thread start(std::vector<std::string> args, std::optional<int>& code) {
    return std::thread([args = std::move(args), &code] { code = run_and_wait({child(), args}); });
  }
  // Which of the two downloads is at `path`, in a word.
  static std::string which_download(const fs::path& path) {
    if (!fs::exists(path)) return "none";
    const std::string content = read_file(path);
    if (content == test::slow_download_body()) return "slow";
    if (content == test::quick_download_body()) return "quick";
    return "another of " + std::to_string(content.size()) + " bytes";
  }
  std::vector<std::string> install_args(const std::string& path, const std::string& body, const std::string& version) {
    return {"install", test::two_launchers_url(path), std::to_string(body.size()), test::sha256_of(body), version};
  }

  test::TempDir dir_;
  test::ScopedEnv env_;
};

TEST_F(TwoLaunchers, KeepEveryEntryThatEitherRecords) {
  constexpr int EACH = 200;
  const fs::path gate = dir_ / "gate";
  std::optional<int> a, b;
  std::thread first = start({"record", path_to_utf8(config()), "a", std::to_string(EACH),
                             path_to_utf8(dir_ / "ready-a"), path_to_utf8(gate)},
                            a);
  std::thread second = start({"record", path_to_utf8(config()), "b", std::to_string(EACH),
                              path_to_utf8(dir_ / "ready-b"), path_to_utf8(gate)},
                             b);
  // Both are started before either records anything.
  const bool ready = test::eventually(WAIT, [&] { return fs::exists(dir_ / "ready-a") && fs::exists(dir_ / "ready-b"); });
  write_file(gate, "");
  first.join();
  second.join();
  ASSERT_TRUE(ready);
  ASSERT_EQ(a, 0);
  ASSERT_EQ(b, 0);

  const InstalledVersions got = load_installed(config());
  int kept = 0;
  for (int i = 0; i < EACH; ++i) {
    for (const char* prefix : {"a", "b"}) {
      auto it = got.find(prefix + std::to_string(i));
      if (it != got.end() && it->second == std::to_string(i)) ++kept;
    }
  }
  RecordProperty("kept", kept);
  EXPECT_EQ(kept, 2 * EACH);
  EXPECT_EQ(got.size(), 2u * EACH);
  EXPECT_EQ(names_in(config()), (Names{"installed.json", "installed.json.lock"}));
}

// The second launcher's attempt waits until the first has finished with the
// work folder, then has its own turn: the second's program is the one in
// place, with the first's kept as the previous copy, and the second's
// version is the one recorded.
TEST_F(TwoLaunchers, TakeTurnsAtOneAppsWorkFolder) {
  const std::string slow = test::slow_download_body(), quick = test::quick_download_body();
  std::optional<int> a, b;
  std::thread first = start(install_args(test::SLOW_DOWNLOAD, slow, "2.0.0"), a);
  // The first is under way, and will be for a second or so yet.
  const bool begun = test::eventually(WAIT, [&] { return fs::exists(temp() / "pelmor-launcher-pdf"); },
                                      std::chrono::milliseconds(2));
  std::thread second = start(install_args(test::QUICK_DOWNLOAD, quick, "2.0.1"), b);
  first.join();
  second.join();
  ASSERT_TRUE(begun);
  EXPECT_EQ(a, 0) << "the first attempt failed";
  EXPECT_EQ(b, 0) << "the second attempt failed";
  EXPECT_EQ(which_download(program()), "quick");
  EXPECT_EQ(which_download(fs::path(program()).replace_extension("old.exe")), "slow");
  EXPECT_EQ(load_installed(config()), (InstalledVersions{{"pdf", "2.0.1"}}));
  EXPECT_EQ(names_in(config()), (Names{"installed.json", "installed.json.lock", "pelmor-launcher-pdf.lock"}));
  EXPECT_TRUE(names_in(temp()).empty());
}

// A launcher killed in the middle of an attempt, with no clean-up of its
// own, holds up no one: the system has let go of its lock, and the next
// attempt for the app removes the folder it left and installs.
TEST_F(TwoLaunchers, AKilledAttemptHoldsUpNoOne) {
  const fs::path work_folder = temp() / "pelmor-launcher-pdf";
  {
    test::KillableChild killed(child(), install_args(test::SLOW_DOWNLOAD, test::slow_download_body(), "2.0.0"));
    ASSERT_TRUE(test::eventually(WAIT, [&] { return fs::exists(work_folder / "slow.exe"); },
                                 std::chrono::milliseconds(2)));
    killed.kill();
  }
  ASSERT_TRUE(fs::exists(work_folder)) << "the attempt ended before it was killed";

  // Taken on a thread that is let go, so that a lock never freed fails the
  // test rather than holding it up.
  const auto freed = std::make_shared<std::atomic<bool>>(false);
  std::thread([lock = config() / "pelmor-launcher-pdf.lock", freed] {
    if (lock_file(lock)) *freed = true;
  }).detach();
  ASSERT_TRUE(test::eventually(WAIT, [&] { return freed->load(); })) << "the killed attempt's lock is still held";

  std::optional<int> code;
  start(install_args(test::QUICK_DOWNLOAD, test::quick_download_body(), "2.0.1"), code).join();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(which_download(program()), "quick");
  EXPECT_EQ(load_installed(config()), (InstalledVersions{{"pdf", "2.0.1"}}));
  EXPECT_EQ(names_in(config()), (Names{"installed.json", "installed.json.lock", "pelmor-launcher-pdf.lock"}));
  EXPECT_TRUE(names_in(temp()).empty());
}

// Temporary records that a launcher killed while writing left behind go with
// the next record; files of other names stay.
TEST_F(TwoLaunchers, StaleTemporaryRecordsGo) {
  write_file(config() / "installed.json", R"({"word":"1.0"})");
  write_file(config() / "installed.json.tmp-4242-0", "{\n  \"wo");
  write_file(config() / "installed.json.tmp-4242-1", "");
  write_file(config() / "installed.json.tmp-notes", "mine");
  write_file(config() / "installed.json.tmp-1-2-3", "mine too");
  const fs::path gate = dir_ / "gate";
  write_file(gate, "");
  std::optional<int> code;
  start({"record", path_to_utf8(config()), "a", "1", path_to_utf8(dir_ / "ready"), path_to_utf8(gate)}, code).join();
  ASSERT_EQ(code, 0);
  EXPECT_EQ(load_installed(config()), (InstalledVersions{{"word", "1.0"}, {"a0", "0"}}));
  EXPECT_EQ(names_in(config()),
            (Names{"installed.json", "installed.json.lock", "installed.json.tmp-1-2-3", "installed.json.tmp-notes"}));
}

}  // namespace
}  // namespace pelmor
