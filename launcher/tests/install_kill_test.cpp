// An update killed at any moment (SIGKILL: no clean-up runs) must leave the
// user a complete program and a readable record: the old ones or the new,
// and no lock held; what the killed attempt left goes with the next one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <set>
#include <thread>

#include "fs_fixtures.h"
#include "install/installed.h"
#include "platform/file_lock.h"
#include "support/digest.h"
#include "support/eventually.h"
#include "support/scoped_env.h"
#include "support/test_server.h"

extern char** environ;

namespace pelmor {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using test::sha256_of;

pid_t spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  return pid;
}

// Whether anyone holds the lock file at `path` (none there: no one).
bool is_locked(const fs::path& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool locked = flock(fd, LOCK_EX | LOCK_NB) != 0;
  close(fd);
  return locked;
}

// The exit status, or none when the process has not ended within `bound`
// (it is then killed).
std::optional<int> wait_at_most(pid_t pid, std::chrono::seconds bound) {
  int status = 0;
  if (test::eventually(bound, [&] { return waitpid(pid, &status, WNOHANG) != 0; })) return status;
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return std::nullopt;
}

TEST(InstallKill, EveryMomentLeavesACompleteProgramAndARecord) {
  test::TempDir dir;
  test::ScopedEnv env;
  env.clear_proxies();
  env.set("LOCALAPPDATA", (dir / "local").string());
  env.set("APPDATA", (dir / "roaming").string());
  env.set("TMPDIR", (dir / "tmp").string());
  fs::create_directories(dir / "tmp");

  // Large enough that the copy and the renames take a measurable share of
  // the attempt, small enough for many attempts.
  const std::string old_program = "old:" + test::pattern_text(1 << 20);
  const std::string new_program = "new:" + test::pattern_text(4 << 20);
  test::TestServer server;
  server.route("/folvo.exe", test::serve_body(new_program, "application/octet-stream"));
  server.start();

  const fs::path folder = dir / "local" / "Programs" / "Pelmor Folvo";
  const fs::path program = folder / "pelmor-folvo.exe";
  const fs::path previous = folder / "pelmor-folvo.old.exe";
  const fs::path config = dir / "roaming" / "Pelmor";
  const InstalledVersions old_record{{"pdf", "1.0.0"}, {"word", "3.0"}};
  const InstalledVersions new_record{{"pdf", "2.0.0"}, {"word", "3.0"}};

  const fs::path app_lock = config / "pelmor-launcher-pdf.lock";
  const fs::path record_lock = config / "installed.json.lock";
  // What a killed attempt leaves in the temporary and configuration folders
  // stays for the next one to deal with.
  auto reset = [&] {
    fs::remove_all(dir / "local");
    test::write_file(program, old_program);
    save_installed(config, old_record);
  };
  auto leftovers = [&] {
    std::set<std::string> names;
    for (const std::string& name : test::names_in(config)) {
      if (name.rfind("installed.json.tmp-", 0) == 0) names.insert(name);
    }
    return names;
  };
  {
    // The check below sees the launcher's own kind of lock.
    save_installed(config, old_record);
    auto held = lock_file(record_lock);
    ASSERT_TRUE(held);
    ASSERT_TRUE(is_locked(record_lock));
  }
  const std::vector<std::string> args = {PELMOR_KILL_CHILD_PATH, server.url("/folvo.exe"),
                                         std::to_string(new_program.size()), sha256_of(new_program), "2.0.0"};

  // One attempt to its end, for the time it takes.
  reset();
  auto start = Clock::now();
  pid_t pid = spawn(args);
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  const auto full = Clock::now() - start;
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(test::read_file(program), new_program);
  ASSERT_EQ(load_installed(config), new_record);

  const int kills = 120;
  std::map<std::string, int> seen;  // what the kills left, by kind
  std::set<std::string> left_behind;  // temporary records of killed attempts
  for (int i = 0; i < kills; ++i) {
    reset();
    // A third of the kills spread over the download, the rest packed into
    // the last part of the attempt, where the copy, the renames and the
    // recording happen.
    const double at = i < kills / 3 ? 0.6 * i / (kills / 3) : 0.6 + 0.5 * (i - kills / 3) / (kills - kills / 3);
    const auto delay = std::chrono::duration_cast<Clock::duration>(full * at);
    pid = spawn(args);
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(delay);
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    ASSERT_FALSE(is_locked(app_lock)) << "kill " << i << ": the app's lock outlived its holder";
    ASSERT_FALSE(is_locked(record_lock)) << "kill " << i << ": the record's lock outlived its holder";
    const auto left = leftovers();
    left_behind.insert(left.begin(), left.end());

    const InstalledVersions record = load_installed(config);
    ASSERT_TRUE(record == old_record || record == new_record) << "kill " << i << ": record unreadable or wrong";

    std::string at_program = fs::exists(program) ? test::read_file(program) : "";
    std::string at_previous = fs::exists(previous) ? test::read_file(previous) : "";
    if (fs::exists(program)) {
      ASSERT_TRUE(at_program == old_program || at_program == new_program)
          << "kill " << i << ": a partial program at pelmor-folvo.exe (" << at_program.size() << " bytes)";
    } else {
      ASSERT_EQ(at_previous, old_program) << "kill " << i << ": no complete program left";
    }
    if (record == new_record) {
      ASSERT_EQ(at_program, new_program) << "kill " << i << ": recorded before in place";
    }

    std::string kind = !fs::exists(program)           ? "between the renames"
                       : at_program == old_program    ? "old program in place"
                       : record == old_record         ? "new program, not yet recorded"
                                                      : "new program, recorded";
    ++seen[kind];
  }
  std::string summary;
  for (const auto& [kind, count] : seen) summary += kind + ": " + std::to_string(count) + "; ";
  RecordProperty("kills", kills);
  RecordProperty("outcomes", summary);
  RecordProperty("temporary records left", static_cast<int>(left_behind.size()));
  std::printf("%d kills; %s%zu temporary records left behind\n", kills, summary.c_str(), left_behind.size());

  // The next attempt is not held up by any of them, and tidies up after them.
  reset();
  pid = spawn(args);
  ASSERT_GT(pid, 0);
  const auto ended = wait_at_most(pid, std::chrono::seconds(60));
  ASSERT_TRUE(ended) << "the attempt after the kills did not end";
  ASSERT_TRUE(WIFEXITED(*ended) && WEXITSTATUS(*ended) == 0);
  EXPECT_EQ(load_installed(config), new_record);
  EXPECT_EQ(test::names_in(config),
            (std::vector<std::string>{"installed.json", "installed.json.lock", "pelmor-launcher-pdf.lock"}));
  EXPECT_TRUE(test::names_in(dir / "tmp").empty());
}

}  // namespace
}  // namespace pelmor
