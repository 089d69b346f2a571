// The Linux URL opener with stand-in xdg-open scripts first on PATH: its
// report is waited for, but not for longer than the given wait, and one that
// is still running by then counts as success.
#include "platform/url_opener_xdg.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "fs_fixtures.h"
#include "support/scoped_env.h"

namespace pelmor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class XdgOpenTest : public ::testing::Test {
 protected:
  // An xdg-open that runs `body` after noting that it started.
  void stand_in(const std::string& body) {
    test::write_script(dir / "xdg-open", "here=$(dirname \"$0\")\n: > \"$here/started\"\n" + body);
    const char* path = std::getenv("PATH");
    env.set("PATH", dir.path().string() + (path != nullptr ? ":" + std::string(path) : ""));
  }

  // Until `name` appears in the stand-in's folder, for at most 20 s.
  bool appears(const char* name) {
    const auto until = Clock::now() + 20s;
    while (!fs::exists(dir / name)) {
      if (Clock::now() > until) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }

  test::TempDir dir;
  test::ScopedEnv env;
};

TEST_F(XdgOpenTest, AnOpenerStillRunningAfterTheWaitCountsAsSuccess) {
  // Like xdg-open running a browser in the foreground: it ends when told, or
  // after 20 s should the test not get that far.
  stand_in("i=0\nwhile [ ! -e \"$here/release\" ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done\n"
           ": > \"$here/ended\"\nexit 4\n");
  const auto start = Clock::now();
  EXPECT_TRUE(open_url_waiting_at_most("https://example.test/apps", 200ms));
  EXPECT_LT(Clock::now() - start, 15s) << "the wait is not bounded";
  // Not before it has started, so that PATH is not restored under its start.
  ASSERT_TRUE(appears("started"));
  test::write_file(dir / "release", "");
  EXPECT_TRUE(appears("ended"));
}

TEST_F(XdgOpenTest, AReportWithinTheWaitIsTheOutcome) {
  // Both report late in the wait, so the wait is for the report, not a pause.
  for (const auto& [code, expected] : {std::pair{0, true}, std::pair{4, false}}) {
    SCOPED_TRACE(code);
    stand_in("sleep 0.3\nexit " + std::to_string(code) + "\n");
    EXPECT_EQ(open_url_waiting_at_most("https://example.test/apps", 20s), expected);
  }
}

}  // namespace
}  // namespace pelmor
