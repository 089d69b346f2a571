// The Win32 files of the platform layer, under Wine: the environment, the
// program's own path, UTF-16 text, and the file replace with its retry.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "fs_fixtures.h"
#include "platform/busy_retry.h"
#include "platform/env.h"
#include "platform/exe_path.h"
#include "platform/file_replace.h"
#include "platform/utf16.h"
#include "platform/utf8.h"

namespace pelmor {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::ScopedEnv;
using test::TempDir;
using test::write_file;

const std::string NON_ASCII = "J\xC3\xBCrgen \xE7\x94\xA8\xE6\x88\xB7 \xF0\x9F\x98\x80";

TEST(GetEnv, UnsetEmptyAndNonAscii) {
  ScopedEnv env;
  env.unset("PELMOR_TEST_VAR");
  EXPECT_EQ(get_env("PELMOR_TEST_VAR"), std::nullopt);
  env.set("PELMOR_TEST_VAR", "");
  EXPECT_EQ(get_env("PELMOR_TEST_VAR"), "");
  env.set("PELMOR_TEST_VAR", NON_ASCII);
  EXPECT_EQ(get_env("PELMOR_TEST_VAR"), NON_ASCII);
  // Longer than any first guess at a buffer, within Windows' 32,767.
  const std::string long_value(30'000, 'x');
  env.set("PELMOR_TEST_VAR", long_value);
  EXPECT_EQ(get_env("PELMOR_TEST_VAR"), long_value);
}

// Windows lets a value hold half a surrogate pair; the feed check must see
// it as not valid Unicode rather than as some other address.
TEST(GetEnv, LoneSurrogateIsNotValidUtf8) {
  ScopedEnv env;
  env.unset("PELMOR_TEST_VAR");
  ASSERT_TRUE(SetEnvironmentVariableW(L"PELMOR_TEST_VAR", L"https://a\xD800.example/"));
  const auto value = get_env("PELMOR_TEST_VAR");
  ASSERT_TRUE(value);
  EXPECT_FALSE(is_valid_utf8(*value));
  EXPECT_EQ(value->substr(0, 9), "https://a");
}

TEST(Utf16, ConvertsBothWaysAndRefusesBadUtf8) {
  EXPECT_EQ(utf8_to_utf16(NON_ASCII), L"J\u00FCrgen \u7528\u6237 \U0001F600");
  EXPECT_EQ(utf16_to_utf8(L"J\u00FCrgen \u7528\u6237 \U0001F600"), NON_ASCII);
  EXPECT_EQ(utf8_to_utf16(""), L"");
  EXPECT_EQ(utf8_to_utf16("bad \xFF"), std::nullopt);
  EXPECT_EQ(utf8_to_utf16("\xED\xA0\x80"), std::nullopt);  // a surrogate in UTF-8
  // A low surrogate alone, and a high one at the very end.
  EXPECT_FALSE(is_valid_utf8(utf16_to_utf8(L"a\xDC00z")));
  EXPECT_FALSE(is_valid_utf8(utf16_to_utf8(L"a\xD800")));
}

TEST(CurrentExePath, IsThisTestProgram) {
  const auto path = current_exe_path();
  ASSERT_TRUE(path);
  EXPECT_TRUE(path->is_absolute());
  EXPECT_EQ(path->filename(), "platform_tests.exe");
  EXPECT_TRUE(fs::is_regular_file(*path));
}

class FileReplace : public ::testing::Test {
 protected:
  ~FileReplace() override { BusyRetryTesting::reset(); }
  TempDir dir_;
  const fs::path target_ = dir_ / fs::path(u8"J\u00FCrgen") / "installed.json";
};

TEST_F(FileReplace, ReplacesAndLeavesNoTemporaryFile) {
  write_file(target_, "old");
  ASSERT_TRUE(replace_file(target_, "new content"));
  EXPECT_EQ(read_file(target_), "new content");
  ASSERT_TRUE(replace_file(dir_ / "fresh", ""));
  EXPECT_EQ(read_file(dir_ / "fresh"), "");
  EXPECT_EQ(test::names_in(target_.parent_path()), std::vector<std::string>{"installed.json"});
  EXPECT_FALSE(replace_file(dir_ / "no such folder" / "file", "x"));
}

// A reader that opened the record without FILE_SHARE_DELETE blocks the
// rename (access denied) until it lets go.
TEST_F(FileReplace, TargetHeldOpenIsReplacedOnceReleased) {
  write_file(target_, "old");
  HANDLE reader = CreateFileW(target_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  std::thread release([reader] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    CloseHandle(reader);
  });
  EXPECT_TRUE(replace_file(target_, "new"));
  release.join();
  EXPECT_EQ(read_file(target_), "new");
  EXPECT_EQ(test::names_in(target_.parent_path()), std::vector<std::string>{"installed.json"});
}

TEST_F(FileReplace, BusyErrorsAreRetriedOthersAreNot) {
  struct Case {
    const char* what;
    unsigned long error;
    unsigned injected;
    bool replaced;
    unsigned left;
  } cases[] = {
      {"access denied", ERROR_ACCESS_DENIED, 3, true, 0},
      {"sharing violation", ERROR_SHARING_VIOLATION, 3, true, 0},
      {"lock violation", ERROR_LOCK_VIOLATION, 3, true, 0},
      {"disk full: not retried", ERROR_DISK_FULL, 3, false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(target_, "old");
    BusyRetryTesting::inject(c.error, c.injected);
    EXPECT_EQ(replace_file(target_, "new"), c.replaced);
    EXPECT_EQ(BusyRetryTesting::injected_left(), c.left);
    EXPECT_EQ(read_file(target_), c.replaced ? "new" : "old");
    EXPECT_EQ(test::names_in(target_.parent_path()), std::vector<std::string>{"installed.json"});
  }
}

TEST_F(FileReplace, GivesUpAfterItsBound) {
  write_file(target_, "old");
  BusyRetryTesting::set_budget(std::chrono::milliseconds(300));
  BusyRetryTesting::inject(ERROR_SHARING_VIOLATION, 1'000'000);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(replace_file(target_, "new"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_GT(BusyRetryTesting::injected_left(), 0u);
  EXPECT_EQ(read_file(target_), "old");
  EXPECT_EQ(test::names_in(target_.parent_path()), std::vector<std::string>{"installed.json"});
}

TEST(BusyRetry, DefaultBoundIsAboutTenSeconds) {
  unsigned attempts = 0;
  const auto start = std::chrono::steady_clock::now();
  const unsigned long result = retry_while_busy([&] {
    ++attempts;
    return static_cast<unsigned long>(ERROR_SHARING_VIOLATION);
  });
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(result, static_cast<unsigned long>(ERROR_SHARING_VIOLATION));
  EXPECT_GE(took, std::chrono::seconds(9));
  EXPECT_LT(took, std::chrono::seconds(20));
  // Backed off: not a busy loop, yet more than a couple of tries.
  EXPECT_GT(attempts, 5u);
  EXPECT_LT(attempts, 40u);
}

TEST(SyncFile, FlushesAnExistingFile) {
  TempDir dir;
  write_file(dir / "f", "data");
  EXPECT_TRUE(sync_file(dir / "f"));
  EXPECT_FALSE(sync_file(dir / "missing"));
}

}  // namespace
}  // namespace pelmor
