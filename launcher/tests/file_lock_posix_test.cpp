// The lock file in a temporary folder that other users share: what another
// user put at its name is never used, nor followed, nor waited on.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "fs_fixtures.h"
#include "platform/file_lock.h"

namespace pelmor {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

TEST(LockFile, RefusesWhatAnotherUserCouldHavePutThere) {
  TempDir dir;
  test::write_file(dir / "target", "");
  fs::create_symlink(dir / "target", dir / "link");
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0666), 0);
  std::vector<const char*> names = {"link", "dangling", "pipe"};
  // Another user's file: made so only where this test may give files away.
  test::write_file(dir / "foreign", "");
  if (chown((dir / "foreign").c_str(), 65534, 65534) == 0) names.push_back("foreign");
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(lock_file(dir / name));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "it waited";
  }
  EXPECT_FALSE(fs::exists(dir / "nowhere")) << "the link's target is not created";
}

}  // namespace
}  // namespace pelmor
