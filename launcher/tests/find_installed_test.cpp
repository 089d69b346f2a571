// Finding installed apps over real folders and environment settings.
#include "main/find_installed.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "main/app_state.h"
#include "fs_fixtures.h"
#include "support/app_fakes.h"

namespace pelmor {
namespace {

namespace fs = std::filesystem;

// Each test gets a temporary root with a launcher folder at root/install/launcher, and
// LOCALAPPDATA, ProgramFiles and APPDATA pointed into it, so the search sees only files the test
// makes.
class FindInstalledTest : public ::testing::Test {
 protected:
  void SetUp() override {
    launcher = root / "install" / "launcher";
    local = root / "local";
    program_files = root / "program files";
    fs::create_directories(launcher);
    env.set("LOCALAPPDATA", local.string());
    env.set("ProgramFiles", program_files.string());
    env.set("APPDATA", (root / "roaming").string());
  }
  static void touch(const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "program";
  }
  // Writes installed.json under APPDATA/Pelmor; keys are app ids, e.g. "word" sets the version of
  // rows[0] and "pdf" that of rows[1].
  void record(const std::string& json) {
    fs::create_directories(root / "roaming" / "Pelmor");
    std::ofstream(root / "roaming" / "Pelmor" / "installed.json") << json;
  }
  void find() { find_installed_apps(rows, launcher); }

  test::TempDir temp;
  test::ScopedEnv env;
  fs::path root = temp.path();
  fs::path launcher, local, program_files;
  test::FakeWorld world;
  // Three rows from a fake world; the tests use rows[0] for pelmor-scrivo, rows[1] for
  // pelmor-folvo and rows[2] for pelmor-postraweb.
  std::vector<AppRow> rows = AppState(world.context(), world.services()).rows;
};

TEST_F(FindInstalledTest, CandidatesAreTriedInPriorityOrder) {
  const std::string file = "pelmor-scrivo.exe";
  // Highest priority first: beside the launcher, a sibling folder, LOCALAPPDATA/Programs,
  // LOCALAPPDATA, then ProgramFiles.
  const std::vector<fs::path> candidates = {
      launcher / file,
      launcher / ".." / "Pelmor Scrivo" / file,
      local / "Programs" / "Pelmor Scrivo" / file,
      local / "Pelmor Scrivo" / file,
      program_files / "Pelmor Scrivo" / file,
  };
  for (const fs::path& c : candidates) touch(c);
  // With all five present, the first is found; removing it lets the next take over, e.g.
  // launcher/../Pelmor Scrivo is reported with its ".." kept.
  for (const fs::path& expected : candidates) {
    find();
    EXPECT_EQ(rows[0].installed_path, expected);
    fs::remove(expected);
  }
  find();
  // With every candidate gone, no row has a path, not even rows the test never touched.
  EXPECT_FALSE(rows[0].installed_path);
  EXPECT_FALSE(rows[1].installed_path);
  EXPECT_FALSE(rows[2].installed_path);
}

TEST_F(FindInstalledTest, AFolderBearingTheProgramsNameCountsAsFound) {
  const fs::path folder = local / "Programs" / "Pelmor Folvo" / "pelmor-folvo.exe";
  // A directory is made at the program's own path, not a file.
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
  // Set before the search, to show find_installed_apps leaves the state alone.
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

  // Without LOCALAPPDATA both local candidates drop out: pelmor-scrivo falls back to ProgramFiles,
  // and pelmor-folvo, only under local, is not found.
  env.unset("LOCALAPPDATA");
  find();
  EXPECT_EQ(rows[0].installed_path, program_files / "Pelmor Scrivo" / "pelmor-scrivo.exe");
  EXPECT_FALSE(rows[1].installed_path);
  EXPECT_EQ(rows[2].installed_path, program_files / "Pelmor Postra" / "pelmor-postraweb.exe");

  // The reverse: without ProgramFiles, only pelmor-postraweb, found there alone, is lost.
  env.set("LOCALAPPDATA", local.string());
  env.unset("ProgramFiles");
  find();
  EXPECT_EQ(rows[0].installed_path, local / "Programs" / "Pelmor Scrivo" / "pelmor-scrivo.exe");
  EXPECT_EQ(rows[1].installed_path, local / "Pelmor Folvo" / "pelmor-folvo.exe");
  EXPECT_FALSE(rows[2].installed_path);
}

TEST_F(FindInstalledTest, NoConfigurationFolderMeansNoRecordedVersions) {
  record(R"({"word": "1.2.0"})");
  touch(launcher / "pelmor-scrivo.exe");
  // The record and the program exist, but without APPDATA the record file cannot be located.
  env.unset("APPDATA");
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
    // Relative candidates resolve against root, where the test makes its files; TearDown restores
    // the working folder for later tests.
    fs::current_path(root);
  }
  void TearDown() override {
    fs::current_path(saved_cwd);
  }
  fs::path saved_cwd;
};

TEST_F(RelativeCandidatesTest, EmptyLocalAppDataMakesRelativeCandidates) {
  // An empty value, unlike an unset one, still yields candidates, rooted at nothing:
  // "Programs/Pelmor Scrivo/..." relative to the working folder.
  env.set("LOCALAPPDATA", "");
  touch(root / "Programs" / "Pelmor Scrivo" / "pelmor-scrivo.exe");
  touch(root / "Pelmor Folvo" / "pelmor-folvo.exe");
  find();
  EXPECT_EQ(rows[0].installed_path, fs::path("Programs") / "Pelmor Scrivo" / "pelmor-scrivo.exe");
  EXPECT_EQ(rows[1].installed_path, fs::path("Pelmor Folvo") / "pelmor-folvo.exe");
  EXPECT_FALSE(rows[2].installed_path);
}

TEST_F(RelativeCandidatesTest, UnknownLauncherFolderMakesRelativeCandidates) {
  touch(root / "pelmor-postraweb.exe");
  // An empty launcher folder reduces the first candidate to the bare file name.
  find_installed_apps(rows, fs::path());
  EXPECT_EQ(rows[2].installed_path, fs::path("pelmor-postraweb.exe"));
}

TEST(LauncherFolder, IsTheFolderOfTheRunningProgram) {
  // /proc/self/exe links to the running program on Linux, so its parent is the expected folder.
  EXPECT_EQ(launcher_folder(), fs::read_symlink("/proc/self/exe").parent_path());
}

}  // namespace
}  // namespace pelmor
