// Whole install attempts under Wine, against the servers that
// support/http_fixture_server.cpp runs on the Linux side (a CTest fixture;
// the servers' list is at PELMOR_HTTP_FIXTURE_LIST). Another Windows program
// (echo_args) plays the other process: sharing modes hold only between
// Windows processes. While the download is written and from its check to the
// end of the install step it can neither change, remove nor replace the
// file, nor move its work folder aside, yet the program is still copied
// from it and the installer still started from it; a change in the moment
// between the two is found. A lock
// that another holds in the temporary folder does not hold an attempt up.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "fs_fixtures.h"
#include "install/installed.h"
#include "main/install_worker.h"
#include "platform/exe_path.h"
#include "platform/http_client.h"
#include "platform/path_text.h"
#include "platform/process.h"
#include "support/digest.h"
#include "support/eventually.h"
#include "support/fixture_servers_win32.h"
#include "support/scoped_env.h"

namespace pelmor {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::sha256_of;
using test::Servers;
using test::TempDir;
using test::write_file;

const CatalogEntry FOLVO{"pdf", "Pelmor Folvo", "pelmor-folvo", "PDFs.", false};
const CatalogEntry POSTRA{"mail", "Pelmor Postra", "pelmor-postraweb", "Mail.", true};
const std::string MISMATCH =
    "The download did not match what was published, so it was not installed. Try again.";

fs::path echo_args() { return current_exe_path()->parent_path() / "echo_args.exe"; }

// echo_args tamper: 0 when writing, deleting and replacing `file` were all
// refused as it is in use; 1, 2 or 3 when one of them went through.
std::optional<int> tamper(const fs::path& file, const fs::path& spare) {
  return run_and_wait({echo_args(), {"tamper", path_to_utf8(file), path_to_utf8(spare)}});
}

// echo_args move: 0 when renaming the download's work folder aside (to put
// another in its place) was refused as it is in use; 1 when it went through.
std::optional<int> move_work_folder(const fs::path& file) {
  const fs::path folder = file.parent_path();
  return run_and_wait({echo_args(), {"move", path_to_utf8(folder), path_to_utf8(folder.parent_path() / "aside")}});
}

std::string outcome_text(const WorkerMsg::Finished& finished) {
  if (auto* m = std::get_if<UserMessage>(&finished.outcome)) return m->text;
  return "installed " + std::get<InstalledVersion>(finished.outcome).version;
}

// Stands in for the window: takes the attempt's messages whenever a repaint
// is asked for, and lets the other program try the download at the first
// Progress (the writer has it open) and at Installing (the check has taken
// hold of it; the install step has not begun).
class TamperingWindow : public RepaintTarget {
 public:
  TamperingWindow(MsgReceiver receiver, fs::path download, fs::path spare)
      : receiver_(std::move(receiver)), download_(std::move(download)), spare_(std::move(spare)) {}

  void request_repaint() override {
    std::optional<WorkerMsg> msg;
    while (receiver_.try_recv(msg) == RecvStatus::Message) {
      if (std::holds_alternative<WorkerMsg::Progress>(msg->value) && !while_written) {
        while_written = tamper(download_, spare_);
        folder_while_written = move_work_folder(download_);
      } else if (std::holds_alternative<WorkerMsg::Installing>(msg->value)) {
        while_held = tamper(download_, spare_);
        folder_while_held = move_work_folder(download_);
      } else if (auto* finished = std::get_if<WorkerMsg::Finished>(&msg->value)) {
        outcome = outcome_text(*finished);
      }
    }
  }
  void request_repaint_after(std::chrono::nanoseconds) override {}

  std::optional<int> while_written, while_held;
  std::optional<int> folder_while_written, folder_while_held;  // the work folder's
  std::string outcome = "(no Finished)";

 private:
  MsgReceiver receiver_;
  fs::path download_, spare_;
};

struct Download {
  const char* name;
  const CatalogEntry& entry;
  std::string path;  // on the fixture's plain HTTP server
  std::string file_name;
  std::string body;
};

class WindowsInstallAttempt : public ::testing::Test {
 protected:
  void SetUp() override {
    http_global_init();
    env_.clear_proxies();
    env_.set("LOCALAPPDATA", path_to_utf8(dir_ / "local"));
    env_.set("APPDATA", path_to_utf8(dir_ / "roaming"));
    env_.set("TMP", path_to_utf8(dir_ / "tmp"));
    env_.set("TEMP", path_to_utf8(dir_ / "tmp"));
    fs::create_directories(dir_ / "local");
    fs::create_directories(dir_ / "tmp");
    write_file(spare_, "not the published file");
  }
  void TearDown() override { InstallWorkerTesting::after_download_written().set({}); }

  // The program kind, a generated body; the installer kind, echo_args.exe
  // itself, which as an installer ("/S") leaves installed_marker() behind.
  std::vector<Download> downloads() const {
    return {{"program", FOLVO, "/600000", "600000", test::pattern_text(600'000)},
            {"installer", POSTRA, "/files/echo_args.exe", "echo_args.exe", read_file(echo_args())}};
  }
  fs::path download_path(const Download& d) const {
    return dir_ / "tmp" / ("pelmor-launcher-" + d.entry.key) / d.file_name;
  }
  fs::path program() const { return dir_ / "local" / "Programs" / FOLVO.name / (FOLVO.id + ".exe"); }
  fs::path installed_marker() const { return dir_ / "local" / "echo_args-installed.txt"; }
  InstalledVersions recorded() const { return load_installed(dir_ / "roaming" / "Pelmor"); }

  // One attempt on this thread; what the window saw.
  std::shared_ptr<TamperingWindow> install(const Download& d) {
    auto [sender, receiver] = make_channel<WorkerMsg>();
    auto window = std::make_shared<TamperingWindow>(std::move(receiver), download_path(d), spare_);
    const File file{Servers::get().http(d.path), d.body.size(), sha256_of(d.body)};
    download_and_install(InstallJob{sender, file, "2.0.1", d.entry, GuiContext(window), 0, Platform::Windows});
    return window;
  }

  TempDir dir_;
  test::ScopedEnv env_;
  const fs::path spare_ = dir_ / "spare.exe";
};

TEST_F(WindowsInstallAttempt, NoOtherProgramCanTouchTheDownloadWhileItIsWrittenOrHeld) {
  // The other program does change a file that nobody holds.
  write_file(dir_ / "unheld.exe", "unheld");
  ASSERT_EQ(tamper(dir_ / "unheld.exe", spare_), 1);
  EXPECT_EQ(read_file(dir_ / "unheld.exe"), "8 bytes!");

  for (const Download& d : downloads()) {
    SCOPED_TRACE(d.name);
    const auto window = install(d);
    EXPECT_EQ(window->outcome, "installed 2.0.1");
    EXPECT_EQ(window->while_written, 0) << "while it was written";
    EXPECT_EQ(window->while_held, 0) << "from its check to its install";
    EXPECT_EQ(window->folder_while_written, 0) << "the work folder, while the download was written";
    EXPECT_EQ(window->folder_while_held, 0) << "the work folder, from the check to the install";
    EXPECT_EQ(recorded().at(d.entry.key), "2.0.1");
    EXPECT_FALSE(fs::exists(download_path(d).parent_path())) << "the work folder is removed";
  }
  // Copied and started while held: the copy is the published program, and
  // the installer ran.
  EXPECT_TRUE(read_file(program()) == test::pattern_text(600'000));
  EXPECT_EQ(read_file(installed_marker()), "installed");
}

// The writer has let go and nothing holds the file yet: the one moment in
// which another program can change it. What is checked is what would be
// installed, so the change is found and nothing is copied, run or recorded.
TEST_F(WindowsInstallAttempt, AChangeBetweenTheWritingAndTheCheckIsFound) {
  for (const Download& d : downloads()) {
    SCOPED_TRACE(d.name);
    std::optional<int> changed;
    InstallWorkerTesting::after_download_written().set(
        [&](const fs::path& download) { changed = tamper(download, spare_); });
    const auto window = install(d);
    EXPECT_EQ(changed, 1) << "the other program wrote its 8 bytes";
    EXPECT_EQ(window->outcome, MISMATCH);
    EXPECT_FALSE(window->while_held) << "no Installing";
    EXPECT_FALSE(fs::exists(download_path(d).parent_path())) << "the work folder is removed";
  }
  EXPECT_FALSE(fs::exists(program()));
  EXPECT_FALSE(fs::exists(installed_marker()));
  EXPECT_TRUE(recorded().empty());
}

// A temporary folder such as C:\Temp is open to every user of the computer,
// and a file made there takes the folder's access list: any of them can open
// and hold a file at the app lock's name (played here by another handle of
// this process, whose lock keeps out every other handle as another
// process's would). The attempt does not wait for it.
TEST_F(WindowsInstallAttempt, ALockHeldInTheTemporaryFolderHoldsNothingUp) {
  const fs::path theirs = dir_ / "tmp" / "pelmor-launcher-pdf.lock";
  const HANDLE other = CreateFileW(theirs.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(other, INVALID_HANDLE_VALUE);
  OVERLAPPED at{};
  ASSERT_TRUE(LockFileEx(other, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &at));

  const Download d = downloads().front();
  const File file{Servers::get().http(d.path), d.body.size(), sha256_of(d.body)};
  auto [sender, receiver] = make_channel<WorkerMsg>();
  std::atomic<bool> ended{false};
  std::thread attempt([&, sender = sender] {
    download_and_install(InstallJob{sender, file, "2.0.1", d.entry, GuiContext{}, 0, Platform::Windows});
    ended = true;
  });
  const bool in_time = test::eventually(std::chrono::seconds(20), [&] { return ended.load(); });
  // Let go, so that an attempt that waits for it ends and can be joined.
  UnlockFileEx(other, 0, MAXDWORD, MAXDWORD, &at);
  CloseHandle(other);
  attempt.join();
  EXPECT_TRUE(in_time) << "the attempt waited for the lock in the temporary folder";

  std::string outcome = "(no Finished)";
  std::optional<WorkerMsg> msg;
  while (receiver.try_recv(msg) == RecvStatus::Message) {
    if (auto* finished = std::get_if<WorkerMsg::Finished>(&msg->value)) outcome = outcome_text(*finished);
  }
  EXPECT_EQ(outcome, "installed 2.0.1");
  EXPECT_EQ(recorded().at("pdf"), "2.0.1");
  EXPECT_TRUE(fs::exists(dir_ / "roaming" / "Pelmor" / "pelmor-launcher-pdf.lock"))
      << "the app's lock is beside the record";
}

}  // namespace
}  // namespace pelmor
