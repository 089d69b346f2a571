#include "platform/file_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "fs_fixtures.h"
#include "support/eventually.h"

namespace pelmor {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Two locks of one process on one file exclude each other as locks of two
// processes do (two_launchers_test.cpp): threads of one launcher rely on it.
TEST(LockFile, TwoHoldersTakeTurns) {
  TempDir dir;
  const fs::path path = dir / "app.lock";
  std::optional<FileLock> first = lock_file(path);
  ASSERT_TRUE(first);
  std::atomic<bool> second_holds{false};
  std::thread second([&] {
    auto lock = lock_file(path);
    second_holds = lock.has_value();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(second_holds) << "the second got the lock while the first held it";
  first.reset();
  EXPECT_TRUE(test::eventually(std::chrono::seconds(20), [&] { return second_holds.load(); }));
  second.join();
  EXPECT_TRUE(fs::is_regular_file(path)) << "the lock file stays";
  // Going out of scope let go of it.
  EXPECT_TRUE(lock_file(path));
}

TEST(LockFile, ServesFromAFileThatHasBecomeReadOnly) {
  TempDir dir;
  const fs::path path = dir / "app.lock";
  test::write_file(path, "");
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_TRUE(lock_file(path));
  fs::permissions(path, fs::perms::owner_all);
}

TEST(LockFile, NoneWhereNoLockFileCanBe) {
  TempDir dir;
  fs::create_directory(dir / "folder");
  for (const fs::path& path : {dir / "missing" / "app.lock", dir / "folder"}) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(lock_file(path));
  }
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

}  // namespace
}  // namespace pelmor
