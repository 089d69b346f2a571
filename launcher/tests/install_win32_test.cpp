// The Windows install steps and the record under Wine, in a profile folder
// whose name is not ASCII ("Jürgen", "用户"): the program kind's install and
// update, the update while the program runs, installed.json, and the folders
// worked out from the environment. Expected paths are spelled in UTF-16, so a
// path made through the ANSI code page would not match them.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "fs_fixtures.h"
#include "support/eventually.h"
#include "install/config.h"
#include "install/install_build.h"
#include "install/installed.h"
#include "platform/busy_retry.h"
#include "platform/exe_path.h"
#include "platform/path_text.h"
#include "platform/process.h"

namespace pelmor {
namespace {

using test::eventually;
// What a child does is waited for this long: plenty on a loaded machine.
constexpr std::chrono::seconds WAIT{20};

namespace fs = std::filesystem;
using test::names_in;
using test::read_file;
using test::ScopedEnv;
using test::TempDir;
using test::write_file;
using Names = std::vector<std::string>;

const std::string BUSY = "Pelmor Folvo could not be installed. Close it and try again.";

CatalogEntry folvo() { return CatalogEntry{"folvo", "Pelmor Folvo", "folvo", "Notes", false}; }

fs::path echo_args() { return current_exe_path()->parent_path() / "echo_args.exe"; }

std::string message_of(const InstallResult& r) {
  auto* m = std::get_if<UserMessage>(&r);
  return m ? m->text : "<success: " + path_to_utf8(std::get<fs::path>(r)) + ">";
}

fs::path path_of(const InstallResult& r) {
  auto* p = std::get_if<fs::path>(&r);
  return p ? *p : path_from_utf8("<failure: " + std::get<UserMessage>(r).text + ">");
}

class WindowsProfile : public ::testing::Test {
 protected:
  WindowsProfile() : profile_(dir_ / L"Users" / L"J\u00FCrgen \u7528\u6237") {
    fs::create_directories(local());
    fs::create_directories(profile_ / L"AppData" / L"Roaming");
    fs::create_directories(work());
    env_.set("LOCALAPPDATA", path_to_utf8(local()));
    env_.set("APPDATA", path_to_utf8(profile_ / L"AppData" / L"Roaming"));
    env_.set("USERPROFILE", path_to_utf8(profile_));
    env_.unset("HOME");
    env_.unset("XDG_CONFIG_HOME");
  }
  ~WindowsProfile() override { BusyRetryTesting::reset(); }

  fs::path local() const { return profile_ / L"AppData" / L"Local"; }
  fs::path work() const { return local() / L"Temp" / L"pelmor-launcher-folvo"; }
  fs::path download() const { return work() / L"Folvo Setup \u7528\u6237.exe"; }
  fs::path folder() const { return local() / L"Programs" / L"Pelmor Folvo"; }
  fs::path program() const { return folder() / L"folvo.exe"; }
  fs::path previous() const { return folder() / L"folvo.old.exe"; }

  InstallResult install(const std::string& content) {
    write_file(download(), content);
    return install_build(folvo(), Platform::Windows, download(), work());
  }

  TempDir dir_;
  const fs::path profile_;
  ScopedEnv env_;
};

TEST_F(WindowsProfile, InstallsAndUpdatesTheProgram) {
  ASSERT_EQ(path_of(install("program 1.0")), program());
  EXPECT_EQ(read_file(program()), "program 1.0");
  ASSERT_EQ(path_of(install("program 2.0")), program());
  EXPECT_EQ(read_file(program()), "program 2.0");
  EXPECT_EQ(read_file(previous()), "program 1.0");

  // A read-only previous copy neither blocks its removal nor the move.
  ASSERT_TRUE(SetFileAttributesW(previous().c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_EQ(path_of(install("program 3.0")), program());
  EXPECT_EQ(read_file(program()), "program 3.0");
  EXPECT_EQ(read_file(previous()), "program 2.0");
  EXPECT_EQ(names_in(folder()), (Names{"folvo.exe", "folvo.old.exe"}));
}

// A running program cannot be replaced but can be renamed aside; once a
// copy runs from the previous copy's name as well, the update must stop
// before it touches the program.
TEST_F(WindowsProfile, UpdatesWhileTheProgramRunsUntilTheOldCopyRunsToo) {
  // The helper program, told apart by what is appended to it.
  const std::string exe = read_file(echo_args());
  ASSERT_EQ(path_of(install(exe + "v1")), program());

  const fs::path gate = dir_ / "gate";
  auto run_installed = [&](const std::string& tag) {
    const fs::path ready = dir_ / ("ready-" + tag), done = dir_ / ("done-" + tag);
    ASSERT_TRUE(start_detached(
        {program(), {"gate", path_to_utf8(gate), path_to_utf8(done), path_to_utf8(ready)}}));
    ASSERT_TRUE(eventually(WAIT, [&] { return fs::exists(ready); }));
  };
  run_installed("1");
  EXPECT_EQ(path_of(install(exe + "v2")), program());
  EXPECT_EQ(read_file(program()), exe + "v2");
  EXPECT_EQ(read_file(previous()), exe + "v1");

  run_installed("2");
  BusyRetryTesting::set_budget(std::chrono::milliseconds(300));
  EXPECT_EQ(message_of(install(exe + "v3")), BUSY);
  EXPECT_EQ(read_file(program()), exe + "v2");
  EXPECT_EQ(read_file(previous()), exe + "v1");
  EXPECT_EQ(names_in(folder()), (Names{"folvo.exe", "folvo.old.exe"}));

  write_file(gate, "");
  EXPECT_TRUE(eventually(WAIT, [&] { return fs::exists(dir_ / "done-1") && fs::exists(dir_ / "done-2"); }));
}

TEST_F(WindowsProfile, RecordsInstalledVersionsUnderTheProfile) {
  const auto folder = config_dir(Platform::Windows);
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->native(), (profile_ / L"AppData" / L"Roaming" / L"Pelmor").native());
  record_installed(*folder, "folvo", "2.0.1");
  record_installed(*folder, "raster", "1.0.0");
  EXPECT_EQ(load_installed(*folder), (InstalledVersions{{"folvo", "2.0.1"}, {"raster", "1.0.0"}}));
  save_installed(*folder, {{"folvo", "J\xC3\xBCrgen"}});
  EXPECT_EQ(read_file(profile_ / L"AppData" / L"Roaming" / L"Pelmor" / L"installed.json"),
            "{\n  \"folvo\": \"J\xC3\xBCrgen\"\n}");
}

TEST_F(WindowsProfile, FoldersFromTheEnvironmentKeepTheProfileName) {
  EXPECT_EQ(home_dir(), profile_) << "USERPROFILE, with HOME unset";
  EXPECT_EQ(config_dir(Platform::Mac), profile_ / L"Library" / L"Application Support" / L"Pelmor");
  EXPECT_EQ(config_dir(Platform::Linux), profile_ / L".config" / L"pelmor");

  const fs::path home = dir_ / L"\u7528\u6237 home";
  env_.set("HOME", path_to_utf8(home));
  EXPECT_EQ(home_dir(), home);
  env_.set("XDG_CONFIG_HOME", path_to_utf8(profile_ / L"cfg"));
  EXPECT_EQ(config_dir(Platform::Linux), profile_ / L"cfg" / L"pelmor");
}

}  // namespace
}  // namespace pelmor
