// The window thread under Wine, with files that another program holds and
// shares with no one: the window's own steps give up within a moment, while
// a worker's step waits until the file is free.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "fs_fixtures.h"
#include "install/installed.h"
#include "main/find_installed.h"
#include "main/row_actions.h"
#include "platform/busy_retry.h"
#include "platform/window_thread.h"
#include "support/headless_ui.h"

namespace pelmor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What the window may spend on one step with a busy file: the window
// thread's bound and room for a loaded machine, far below the workers' 10 s.
constexpr auto WINDOW_STEP_LIMIT = 500ms;

// A file opened the way a program that shares it with no one opens it:
// every other open fails with a sharing violation until it is released.
class HeldFile {
 public:
  explicit HeldFile(const fs::path& path)
      : handle_(CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {
    if (handle_ == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot hold " + path.string());
  }
  ~HeldFile() { release(); }
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  void release() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_;
};

class WindowThread : public ::testing::Test {
 protected:
  void SetUp() override {
    BusyRetryTesting::reset();
    env.set("APPDATA", path_to_utf8(temp / "roaming"));
    env.set("LOCALAPPDATA", path_to_utf8(temp / "local"));
    env.unset("ProgramFiles");
    test::write_file(record, R"({"word": "1.4.0"})");
    test::write_file(program, "not started: held");
  }
  void TearDown() override { BusyRetryTesting::reset(); }

  test::TempDir temp;
  test::ScopedEnv env;
  const fs::path config = temp / "roaming" / "Pelmor";
  const fs::path record = config / "installed.json";
  const fs::path program = temp / "local" / "Programs" / "Pelmor Scrivo" / "pelmor-scrivo.exe";
};

TEST_F(WindowThread, FindingInstalledAppsAndOpenGiveUpOnABusyFileAtOnce) {
  HeldFile held_record(record);
  HeldFile held_program(program);
  Clock::duration finding{}, opening{};
  std::optional<std::string> version;
  std::optional<fs::path> found;
  std::optional<Notice> notice;
  // A thread of its own, made the window's by the creator as in the program.
  std::thread window([&] {
    test::HeadlessLauncher ui;
    auto started = Clock::now();
    find_installed_apps(ui.app->rows, temp / "launcher");
    finding = Clock::now() - started;
    found = ui.app->rows[0].installed_path;
    version = ui.app->rows[0].installed_version;

    started = Clock::now();
    carry_out_row_action(*ui.app, 0, RowAction::Open);
    opening = Clock::now() - started;
    notice = ui.app->notice;
  });
  window.join();

  EXPECT_LT(finding, WINDOW_STEP_LIMIT);
  EXPECT_EQ(found, program) << "the program file is found whether or not it can be read";
  EXPECT_FALSE(version) << "a record that cannot be read gives no versions";
  EXPECT_LT(opening, WINDOW_STEP_LIMIT);
  EXPECT_EQ(notice, (Notice{"Pelmor Scrivo could not be opened.", true}));
}

TEST_F(WindowThread, AWorkersReadWaitsUntilTheRecordIsFree) {
  HeldFile held(record);
  InstalledVersions window_read, worker_read;
  std::thread window([&] {
    test::HeadlessLauncher ui;
    window_read = load_installed(config);
  });
  window.join();
  // A worker's read meets the same busy file, and the file is let go only
  // after the window thread's bound.
  std::thread worker([&] { worker_read = load_installed(config); });
  std::this_thread::sleep_for(WINDOW_THREAD_BUSY_WAIT * 3);
  held.release();
  worker.join();

  EXPECT_TRUE(window_read.empty());
  EXPECT_EQ(worker_read, (InstalledVersions{{"word", "1.4.0"}}));
}

}  // namespace
}  // namespace pelmor
