// Finding installed apps over real folders and environment settings.
#include "main/find_installed.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "main/app_state.h"
#include "support/app_fakes.h"

namespace pelmor {
namespace {

namespace fs = std::filesystem;

// Sets or unsets one variable for the fixture's lifetime.
class EnvVar {
 public:
  explicit EnvVar(const char* name) : name_(name) {
    if (const char* v = std::getenv(name)) saved_ = v;
  }
  ~EnvVar() {
    if (saved_) ::setenv(name_, saved_->c_str(), 1);
    else ::unsetenv(name_);
  }
  void set(const fs::path& value) const { ::setenv(name_, value.c_str(), 1); }
  void unset() const { ::unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

class FindInstalledTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "find-installed-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root = pattern;
    launcher = root / "install" / "launcher";
    local = root / "local";
    program_files = root / "program files";
    fs::create_directories(launcher);
    local_app_data.set(local);
    program_files_var.set(program_files);
    app_data.set(root / "roaming");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  static void touch(const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "program";
  }
  void record(const std::string& json) {
    fs::create_directories(root / "roaming" / "Pelmor");
    std::ofstream(root / "roaming" / "Pelmor" / "installed.json") << json;
  }
  void find() { find_installed_apps(rows, launcher); }

  EnvVar local_app_data{"LOCALAPPDATA"};
  EnvVar program_files_var{"ProgramFiles"};
  EnvVar app_data{"APPDATA"};
  fs::path root, launcher, local, program_files;
  test::FakeWorld world;
  std::vector<AppRow> rows = AppState(world.context(), world.services()).rows;
};

TEST_F(FindInstalledTest, CandidatesAreTriedInPriorityOrder) {
  const std::string file = "pelmor-scrivo.exe";
  const std::vector<fs::path> candidates = {
      launcher / file,
      launcher / ".." / "Pelmor Scrivo" / file,
      local / "Programs" / "Pelmor Scrivo" / file,
      local / "Pelmor Scrivo" / file,
      program_files / "Pelmor Scrivo" / file,
  };
  for (const fs::path& c : candidates) touch(c);
  for (const fs::path& expected : candidates) {
    find();
    EXPECT_EQ(rows[0].installed_path, expected);
    fs::remove(expected);
  }
  find();
  EXPECT_FALSE(rows[0].installed_path);
  EXPECT_FALSE(rows[1].installed_path);
  EXPECT_FALSE(rows[2].installed_path);
}

TEST_F(FindInstalledTest, AFolderBearingTheProgramsNameCountsAsFound) {
  const fs::path folder = local / "Programs" / "Pelmor Folvo" / "pelmor-folvo.exe";
  fs::create_directories(folder);
  find();
  EXPECT_EQ(rows[1].installed_path, folder);
}

TEST_F(FindInstalledTest, RecordedVersionIsTakenOnlyForAFoundProgram) {
  record(R"({"word": "1.2.0", "pdf": "2.0.0"})");
  touch(launcher / "pelmor-scrivo.exe");
  touch(local / "Pelmor Postra" / "pelmor-postraweb.exe");
  find();
  EXPECT_EQ(rows[0].installed_path, launcher / "pelmor-scrivo.exe");
  EXPECT_EQ(rows[0].installed_version, "1.2.0");
  EXPECT_FALSE(rows[1].installed_path) << "recorded, but no program file";
  EXPECT_FALSE(rows[1].installed_version);
  EXPECT_EQ(rows[2].installed_path, local / "Pelmor Postra" / "pelmor-postraweb.exe");
  EXPECT_FALSE(rows[2].installed_version) << "found, but not recorded";
}

TEST_F(FindInstalledTest, RemovedAppLosesItsPathAndVersion) {
  record(R"({"pdf": "2.0.0"})");
  const fs::path program = program_files / "Pelmor Folvo" / "pelmor-folvo.exe";
  touch(program);
  rows[1].state = Downloading{1, 2};
  find();
  ASSERT_EQ(rows[1].installed_version, "2.0.0");
  fs::remove(program);
  find();
  EXPECT_FALSE(rows[1].installed_path);
  EXPECT_FALSE(rows[1].installed_version);
  EXPECT_EQ(rows[1].state, RowState(Downloading{1, 2})) << "the row's state is not the search's business";
}

TEST_F(FindInstalledTest, UnsetVariablesDropTheirCandidatesOnly) {
  touch(local / "Programs" / "Pelmor Scrivo" / "pelmor-scrivo.exe");
  touch(local / "Pelmor Folvo" / "pelmor-folvo.exe");
  touch(program_files / "Pelmor Postra" / "pelmor-postraweb.exe");
  touch(program_files / "Pelmor Scrivo" / "pelmor-scrivo.exe");

  local_app_data.unset();
  find();
  EXPECT_EQ(rows[0].installed_path, program_files / "Pelmor Scrivo" / "pelmor-scrivo.exe");
  EXPECT_FALSE(rows[1].installed_path);
  EXPECT_EQ(rows[2].installed_path, program_files / "Pelmor Postra" / "pelmor-postraweb.exe");

  local_app_data.set(local);
  program_files_var.unset();
  find();
  EXPECT_EQ(rows[0].installed_path, local / "Programs" / "Pelmor Scrivo" / "pelmor-scrivo.exe");
  EXPECT_EQ(rows[1].installed_path, local / "Pelmor Folvo" / "pelmor-folvo.exe");
  EXPECT_FALSE(rows[2].installed_path);
}

TEST_F(FindInstalledTest, NoConfigurationFolderMeansNoRecordedVersions) {
  record(R"({"word": "1.2.0"})");
  touch(launcher / "pelmor-scrivo.exe");
  app_data.unset();
  find();
  EXPECT_TRUE(rows[0].installed_path);
  EXPECT_FALSE(rows[0].installed_version);
}

// Relative candidates are taken against the working folder.
class RelativeCandidatesTest : public FindInstalledTest {
 protected:
  void SetUp() override {
    FindInstalledTest::SetUp();
    saved_cwd = fs::current_path();
    fs::current_path(root);
  }
  void TearDown() override {
    fs::current_path(saved_cwd);
    FindInstalledTest::TearDown();
  }
  fs::path saved_cwd;
};

TEST_F(RelativeCandidatesTest, EmptyLocalAppDataMakesRelativeCandidates) {
  local_app_data.set("");
  touch(root / "Programs" / "Pelmor Scrivo" / "pelmor-scrivo.exe");
  touch(root / "Pelmor Folvo" / "pelmor-folvo.exe");
  find();
  EXPECT_EQ(rows[0].installed_path, fs::path("Programs") / "Pelmor Scrivo" / "pelmor-scrivo.exe");
  EXPECT_EQ(rows[1].installed_path, fs::path("Pelmor Folvo") / "pelmor-folvo.exe");
  EXPECT_FALSE(rows[2].installed_path);
}

TEST_F(RelativeCandidatesTest, UnknownLauncherFolderMakesRelativeCandidates) {
  touch(root / "pelmor-postraweb.exe");
  find_installed_apps(rows, fs::path());
  EXPECT_EQ(rows[2].installed_path, fs::path("pelmor-postraweb.exe"));
}

TEST(LauncherFolder, IsTheFolderOfTheRunningProgram) {
  EXPECT_EQ(launcher_folder(), fs::read_symlink("/proc/self/exe").parent_path());
}

}  // namespace
}  // namespace pelmor
