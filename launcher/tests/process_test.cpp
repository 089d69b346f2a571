/*
 * Checks the POSIX process layer by starting sh with small scripts: run_and_wait's exit codes and
 * its empty result for children that cannot start or die by a signal, how arguments, environment
 * and working folder reach the child, start_detached returning before its child ends and leaving
 * it reaped, and current_exe_path. Children report through files in a TempDir, which the tests
 * read back or poll with eventually for up to WAIT.
 */
#include "platform/process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "fs_fixtures.h"
#include "support/eventually.h"
#include "platform/exe_path.h"

namespace pelmor {
namespace {

using test::eventually;
// What a child does is waited for this long: plenty on a loaded machine.
constexpr std::chrono::seconds WAIT{20};

using test::read_file;
using test::ScopedEnv;
using test::TempDir;

// The word after the script becomes $0 inside sh, so extra arguments arrive as $1, $2 and onward.
Command shell(const std::string& script, std::vector<std::string> extra = {}) {
  Command c{"sh", {"-c", script, "sh"}};
  c.args.insert(c.args.end(), extra.begin(), extra.end());
  return c;
}

// Children of this process that have ended but were not reaped.
int zombie_children() {
  int count = 0;
  const std::string me = std::to_string(getpid());
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    std::ifstream in(e.path() / "stat");
    std::string line;
    // A process can end between listing /proc and reading its stat file; such entries are skipped.
    if (!std::getline(in, line)) continue;
    // The command name in parentheses may itself hold spaces or ')', so the state and parent pid
    // are read after the last ')'.
    auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 1));
    std::string state, ppid;
    rest >> state >> ppid;
    if (ppid == me && state == "Z") ++count;
  }
  return count;
}

TEST(RunAndWait, GivesTheExitCode) {
  EXPECT_EQ(run_and_wait(shell("exit 0")), 0);
  EXPECT_EQ(run_and_wait(shell("exit 3")), 3);
  EXPECT_EQ(run_and_wait(shell("exit 255")), 255);
}

TEST(RunAndWait, NoneWhenNotStartedOrKilled) {
  EXPECT_EQ(run_and_wait({"pelmor-no-such-program-9f3a", {}}), std::nullopt);
  TempDir dir;
  EXPECT_EQ(run_and_wait({dir / "missing", {}}), std::nullopt);
  test::write_file(dir / "not-runnable", "#!/bin/sh\nexit 0\n");  // no execute bit
  EXPECT_EQ(run_and_wait({dir / "not-runnable", {}}), std::nullopt);
  // kill -9 $$ kills the shell itself, so the child ends by signal rather than with an exit code.
  EXPECT_EQ(run_and_wait(shell("kill -9 $$")), std::nullopt);
}

TEST(RunAndWait, PassesArgumentsUnchangedAndInheritsEnvironmentAndFolder) {
  TempDir dir;
  ScopedEnv marker("PELMOR_TEST_MARKER", "from the parent");
  const auto out = dir / "out";
  Command c{"sh",
            {"-c",
             "{ printf '[%s]\\n' \"$@\"; printf '%s\\n' \"$PELMOR_TEST_MARKER\" \"$(pwd -P)\"; } "
             "> \"$0\"",
             out.string(), "two words", "", "'quoted\" $HOME;*"}};
  // Here out is the word after the script, so it is $0 and the redirection target, while "$@"
  // holds only the three test arguments; pwd -P shows the child inherited this process's working
  // folder.
  ASSERT_EQ(run_and_wait(c), 0);
  EXPECT_EQ(read_file(out), "[two words]\n[]\n['quoted\" $HOME;*]\nfrom the parent\n" +
                                std::filesystem::current_path().string() + "\n");
}

TEST(StartDetached, StartsWithoutWaitingAndLeavesNoZombie) {
  TempDir dir;
  const auto gate = dir / "gate", done = dir / "done";
  // The child waits for the gate, so start_detached must return before it ends.
  Command c = shell("while [ ! -e \"$1\" ]; do sleep 0.01; done; : > \"$2\"",
                    {gate.string(), done.string()});
  ASSERT_TRUE(start_detached(c));
  EXPECT_FALSE(std::filesystem::exists(done));
  test::write_file(gate, "");
  EXPECT_TRUE(eventually(WAIT, [&] { return std::filesystem::exists(done); }));
  // Polls /proc until no ended child of this process is left unreaped.
  EXPECT_TRUE(eventually(WAIT, [] { return zombie_children() == 0; }));
}

TEST(StartDetached, FalseWhenTheProgramCannotStart) {
  EXPECT_FALSE(start_detached({"pelmor-no-such-program-9f3a", {}}));
}

TEST(CurrentExePath, IsThisTestProgram) {
  auto path = current_exe_path();
  ASSERT_TRUE(path);
  EXPECT_TRUE(path->is_absolute());
  EXPECT_EQ(path->filename(), "process_tests");
  EXPECT_TRUE(std::filesystem::is_regular_file(*path));
}

}  // namespace
}  // namespace pelmor
