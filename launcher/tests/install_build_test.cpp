#include "install/install_build.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "fs_fixtures.h"
#include "install/program_swap.h"

namespace pelmor {
namespace {

namespace fs = std::filesystem;
using test::names_in;
using test::read_file;
using test::ScopedEnv;
using test::TempDir;
using test::write_file;
using test::write_script;
using Names = std::vector<std::string>;

// FAILED is the text a caller hands to a step. STEP_FAILED is the same text with the period that
// run_step adds when the step itself fails, so comparing against one or the other shows which kind
// of failure occurred.
const std::string FAILED = "Pelmor Folvo could not be installed";
const std::string STEP_FAILED = "Pelmor Folvo could not be installed.";

// The last field picks the Windows installer path over the copy-the-program path; WindowsInstaller
// passes true.
CatalogEntry folvo(bool installer = false) {
  return CatalogEntry{"folvo", "Pelmor Folvo", "folvo", "Notes", installer};
}

// When the result is a success, this returns a marker holding the installed path, so an
// expectation on a message prints what was installed instead.
std::string message_of(const InstallResult& r) {
  auto* m = std::get_if<UserMessage>(&r);
  return m ? m->text : "<success: " + std::get<fs::path>(r).string() + ">";
}

// This mirrors message_of: a failure becomes a path carrying the message text, so a path
// comparison prints why the install failed.
fs::path path_of(const InstallResult& r) {
  auto* p = std::get_if<fs::path>(&r);
  return p ? *p : fs::path("<failure: " + std::get<UserMessage>(r).text + ">");
}

// A temporary root with a home folder, a work folder and a folder of
// stand-in programs put first on PATH.
class InstallTest : public ::testing::Test {
 protected:
  InstallTest()
      : home_env_("HOME", (root_ / "home").string()),
        profile_env_("USERPROFILE", std::nullopt),
        path_env_("PATH", (root_ / "bin").string() + ":" + (getenv("PATH") ? getenv("PATH") : "")) {
    // ScopedEnv only sets the variables; the folders they name still have to be created here.
    fs::create_directories(root_ / "home");
    fs::create_directories(work());
    fs::create_directories(root_ / "bin");
  }

  fs::path home() const { return root_ / "home"; }
  fs::path work() const { return root_ / "work"; }
  fs::path download() const { return work() / "download"; }

  // Runs `script` with sh in `folder`; the test fails when it does not exit 0.
  void sh_in(const fs::path& folder, const std::string& script) {
    // The folder is passed as $0 of sh -c, so a path with spaces reaches cd intact without being
    // spliced into the script text.
    ASSERT_EQ(run_and_wait({"sh", {"-c", "cd \"$0\" && " + script, folder.string()}}), 0)
        << script;
  }

  // root_ is declared before the ScopedEnv members, so it is built first and its path is already
  // valid in the constructor's initializer list; reordering these members would break that.
  TempDir root_;
  ScopedEnv home_env_, profile_env_, path_env_;
};

// ---- run_step --------------------------------------------------------------

TEST(RunStep, SucceedsOnlyOnExitCodeZero) {
  // A success carries monostate. A non-zero exit, a program that cannot be started and a child
  // killed by a signal all give back the caller's message with a period added.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(
      run_step({"sh", {"-c", "exit 0"}}, FAILED)));
  EXPECT_EQ(run_step({"sh", {"-c", "exit 3"}}, FAILED), StepResult(UserMessage{STEP_FAILED}));
  EXPECT_EQ(run_step({"pelmor-no-such-program-9f3a", {}}, FAILED),
            StepResult(UserMessage{STEP_FAILED}));
  EXPECT_EQ(run_step({"sh", {"-c", "kill -9 $$"}}, "Pelmor Raster could not be installed"),
            StepResult(UserMessage{"Pelmor Raster could not be installed."}));
}

// ---- Linux -------------------------------------------------------------------

class LinuxInstall : public InstallTest {
 protected:
  // Packs the folders under `src` given in `entries` into the download.
  void pack(const fs::path& src, const std::string& entries) {
    // The download path is single-quoted into the script, while the entries are passed as given,
    // so callers quote names with spaces themselves.
    sh_in(src, "tar -czf '" + download().string() + "' " + entries);
  }
};

TEST_F(LinuxInstall, RunsTheFirstEntrysScriptAndGivesTheProgramPath) {
  const auto src = root_ / "src";
  write_file(src / "folvo-2.0" / "folvo", "program 2.0");
  write_file(src / "folvo-2.0" / "install.sh",
             "set -e\nmkdir -p \"$HOME/.local/bin\"\n"
             "cp \"$(dirname \"$0\")/folvo\" \"$HOME/.local/bin/folvo\"\n");
  pack(src, "folvo-2.0");
  // Left by an earlier attempt; it must not be taken as the first entry.
  write_file(work() / "unpacked" / "0-stale" / "install.sh", "touch \"$HOME/stale-ran\"\n");

  InstallResult r = install_build(folvo(), Platform::Linux, download(), work());
  // The returned path is ~/.local/bin/<command>. It is built from the entry rather than from what
  // the script did, which is why OnlyTheFirstListedEntryCounts gets the same path from scripts
  // that only touch a file.
  EXPECT_EQ(path_of(r), home() / ".local" / "bin" / "folvo");
  EXPECT_EQ(read_file(home() / ".local" / "bin" / "folvo"), "program 2.0");
  EXPECT_FALSE(fs::exists(home() / "stale-ran"));
  // Only the archive's entry is left in unpacked, and 0-stale never ran, so the folder is cleared
  // before unpacking.
  EXPECT_EQ(names_in(work() / "unpacked"), Names{"folvo-2.0"});
}

TEST_F(LinuxInstall, OnlyTheFirstListedEntryCounts) {
  const auto src = root_ / "src";
  for (const char* name : {"alpha", "beta", "gamma", "delta"}) {
    write_file(src / name / "install.sh", std::string("touch \"$HOME/ran-") + name + "\"\n");
  }
  pack(src, "alpha beta gamma delta");

  InstallResult r = install_build(folvo(), Platform::Linux, download(), work());
  ASSERT_EQ(path_of(r), home() / ".local" / "bin" / "folvo");
  // The test does not fix which of the four entries counts as first; it takes the single folder
  // left in unpacked and expects only that folder's script to have run.
  const std::string first = fs::directory_iterator(work() / "unpacked")->path().filename();
  EXPECT_EQ(names_in(home()), Names{"ran-" + first});
}

TEST_F(LinuxInstall, AnArchiveOfNothingFailsWithoutRunningSh) {
  // A stand-in sh that notes every call.
  write_script(root_ / "bin" / "sh", "echo called >> \"" + (root_ / "sh-called").string() +
                                         "\"\nexec /bin/sh \"$@\"\n");
  // tar -T /dev/null writes a valid gzip archive with no entries. The install must fail before sh
  // is ever started, and with the plain message rather than the step message.
  ASSERT_EQ(run_and_wait({"tar", {"-czf", download().string(), "-T", "/dev/null"}}), 0);

  EXPECT_EQ(message_of(install_build(folvo(), Platform::Linux, download(), work())), FAILED);
  EXPECT_FALSE(fs::exists(root_ / "sh-called"));
}

TEST_F(LinuxInstall, AFailingStepGivesTheStepMessage) {
  struct Case {
    const char* what;
    std::function<void()> prepare;
  };
  const fs::path src = root_ / "src";
  // Whether unpacking fails, the first entry is a plain file, install.sh is missing or install.sh
  // exits non-zero, every case ends in the step message.
  const Case cases[] = {
      {"install.sh exits 1",
       [&] {
         write_file(src / "a" / "install.sh", "exit 1\n");
         pack(src, "a");
       }},
      {"first entry is a file",
       [&] {
         write_file(src / "only-a-file", "x");
         pack(src, "only-a-file");
       }},
      {"no install.sh", [&] {
         write_file(src / "b" / "readme", "x");
         pack(src, "b");
       }},
      {"not an archive", [&] { write_file(download(), "not gzip"); }},
      {"no download", [&] {}},
  };
  for (const Case& c : cases) {
    // src and the download are cleared on each round so that no archive carries over from one case
    // to the next, while work is kept between cases.
    fs::remove_all(src);
    fs::remove(download());
    c.prepare();
    EXPECT_EQ(message_of(install_build(folvo(), Platform::Linux, download(), work())),
              STEP_FAILED)
        << c.what;
  }
}

TEST_F(LinuxInstall, NoHomeFolderFailsAfterTheScript) {
  const auto src = root_ / "src";
  write_file(src / "a" / "install.sh", "touch \"" + (root_ / "ran").string() + "\"\n");
  pack(src, "a");
  // With HOME unset the script still runs, but the program path cannot be built afterwards, so the
  // result is the plain message.
  ScopedEnv no_home("HOME", std::nullopt);
  EXPECT_EQ(message_of(install_build(folvo(), Platform::Linux, download(), work())), FAILED);
  EXPECT_TRUE(fs::exists(root_ / "ran"));
}

TEST_F(LinuxInstall, OtherPlatformCodesTakeTheLinuxSteps) {
  const auto src = root_ / "src";
  write_file(src / "a" / "install.sh", "exit 0\n");
  pack(src, "a");
  // 9 is not a named Platform value; it falls through to the Linux steps.
  InstallResult r = install_build(folvo(), static_cast<Platform>(9), download(), work());
  EXPECT_EQ(path_of(r), home() / ".local" / "bin" / "folvo");
}

// ---- macOS (with a stand-in ditto) --------------------------------------------

class MacInstall : public InstallTest {
 protected:
  MacInstall() {
    // ditto -x -k <zip> <folder> unpacks; ditto <from> <to> copies a folder.
    write_script(root_ / "bin" / "ditto",
                 "if [ \"$1\" = -x ] && [ \"$2\" = -k ] && [ $# -eq 4 ]; then\n"
                 "  exec unzip -q \"$3\" -d \"$4\"\n"
                 "fi\n"
                 "[ $# -eq 2 ] || exit 2\n"
                 "exec cp -R \"$1\" \"$2\"\n");
  }
  void SetUp() override {
    // These tests expect the bundle in the home Applications folder, so they are skipped where
    // /Applications exists.
    if (fs::exists("/Applications")) GTEST_SKIP() << "/Applications exists on this machine";
  }
  void zip(const fs::path& src, const std::string& entries) {
    sh_in(src, "zip -qr '" + download().string() + "' " + entries);
  }
  fs::path home_bundle() const { return home() / "Applications" / "Pelmor Folvo.app"; }
};

TEST_F(MacInstall, CopiesTheBundleIntoTheHomeApplicationsFolder) {
  const auto src = root_ / "src";
  write_file(src / "Pelmor Folvo.app" / "Contents" / "MacOS" / "folvo", "bundle 2.0");
  write_file(src / "Pelmor Folvo.app" / "Contents" / "Info.plist", "<plist/>");
  zip(src, "'Pelmor Folvo.app'");
  // An earlier bundle is replaced as a whole.
  write_file(home_bundle() / "Contents" / "old-only", "1.0");

  InstallResult r = install_build(folvo(), Platform::Mac, download(), work());
  EXPECT_EQ(path_of(r), home_bundle());
  EXPECT_EQ(read_file(home_bundle() / "Contents" / "MacOS" / "folvo"), "bundle 2.0");
  // old-only is gone afterwards, so the old bundle was replaced as a whole, not merged with the
  // new one.
  EXPECT_EQ(names_in(home_bundle() / "Contents"), (Names{"Info.plist", "MacOS"}));
}

TEST_F(MacInstall, ADownloadWithoutTheBundleCopiesNothing) {
  const auto src = root_ / "src";
  write_file(src / "Pelmor Raster.app" / "Contents" / "MacOS" / "raster", "x");
  zip(src, "'Pelmor Raster.app'");

  // When the zip lacks the entry's bundle, the message names the missing bundle, and the home
  // Applications folder is not even created.
  EXPECT_EQ(message_of(install_build(folvo(), Platform::Mac, download(), work())),
            "Pelmor Folvo could not be installed: the download held no Pelmor Folvo.");
  EXPECT_FALSE(fs::exists(home() / "Applications"));
}

TEST_F(MacInstall, FailuresOfTheStepsAndTheHomeFolder) {
  write_file(download(), "not a zip");
  // An unreadable zip fails in the unpack step, so the step message comes back.
  EXPECT_EQ(message_of(install_build(folvo(), Platform::Mac, download(), work())), STEP_FAILED);

  const auto src = root_ / "src";
  write_file(src / "Pelmor Folvo.app" / "Contents" / "MacOS" / "folvo", "x");
  zip(src, "'Pelmor Folvo.app'");
  {
    ScopedEnv no_home("HOME", std::nullopt);
    // Without HOME the unzip still succeeds, but there is no target folder, so the plain message
    // comes back.
    EXPECT_EQ(message_of(install_build(folvo(), Platform::Mac, download(), work())), FAILED);
  }
  // The home's Applications is a file: its folder cannot be made.
  write_file(home() / "Applications", "");
  EXPECT_EQ(message_of(install_build(folvo(), Platform::Mac, download(), work())), FAILED);
}

// ---- Windows, the download is the program ------------------------------------

class WindowsInstall : public InstallTest {
 protected:
  WindowsInstall() : local_env_("LOCALAPPDATA", (root_ / "local").string()) {}

  fs::path folder() const { return root_ / "local" / "Programs" / "Pelmor Folvo"; }
  fs::path program() const { return folder() / "folvo.exe"; }
  // This is the previous copy's name, which a Windows update moves the current program to.
  fs::path previous() const { return folder() / "folvo.old.exe"; }

  InstallResult install(const std::string& content) {
    write_file(download(), content);
    return install_build(folvo(), Platform::Windows, download(), work());
  }

  ScopedEnv local_env_;
};

TEST_F(WindowsInstall, FirstInstallCopiesTheProgramAndRemovesALeftoverCopy) {
  write_file(previous(), "ancient");
  InstallResult r = install("program 1.0");
  EXPECT_EQ(path_of(r), program());
  EXPECT_EQ(read_file(program()), "program 1.0");
  EXPECT_EQ(names_in(folder()), Names{"folvo.exe"});
  // The stray folvo.old.exe is removed on a first install, and the copied program is marked
  // executable for its owner.
  EXPECT_NE(fs::status(program()).permissions() & fs::perms::owner_exec, fs::perms::none);
}

TEST_F(WindowsInstall, UpdateKeepsThePreviousProgramBesideTheNewOne) {
  ASSERT_EQ(path_of(install("program 1.0")), program());
  ASSERT_EQ(path_of(install("program 2.0")), program());
  EXPECT_EQ(read_file(program()), "program 2.0");
  EXPECT_EQ(read_file(previous()), "program 1.0");

  ASSERT_EQ(path_of(install("program 3.0")), program());
  EXPECT_EQ(read_file(program()), "program 3.0");
  // Each update renames the current program to folvo.old.exe, replacing whatever was there, so
  // only one previous copy is kept: after 3.0 that copy holds 2.0, not 1.0.
  EXPECT_EQ(read_file(previous()), "program 2.0");
  EXPECT_EQ(names_in(folder()), (Names{"folvo.exe", "folvo.old.exe"}));
}

TEST_F(WindowsInstall, AProgramThatCannotBeMovedAsideIsLeftAlone) {
  write_file(program(), "program 1.0");
  // A folder with something in it at the previous copy's name: it can be
  // neither removed nor replaced.
  write_file(previous() / "busy", "");
  // A non-empty folder at folvo.old.exe makes the rename aside fail, which gives the busy message
  // and leaves folvo.exe untouched.
  EXPECT_EQ(message_of(install("program 2.0")),
            "Pelmor Folvo could not be installed. Close it and try again.");
  EXPECT_EQ(read_file(program()), "program 1.0");
  EXPECT_EQ(names_in(folder()), (Names{"folvo.exe", "folvo.old.exe"}));
}

TEST_F(WindowsInstall, AFailedCopyLeavesTheProgramInPlace) {
  write_file(program(), "program 1.0");
  // Something that is not ours sits at the name the copy is made under.
  write_file(folder() / "folvo.new.exe" / "keep", "");
  // folvo.new.exe is the staging name. A folder there makes the copy fail before anything is moved
  // aside, which is why no previous copy appears.
  EXPECT_EQ(message_of(install("program 2.0")), FAILED);
  EXPECT_EQ(read_file(program()), "program 1.0");
  EXPECT_FALSE(fs::exists(previous()));

  fs::remove_all(folder() / "folvo.new.exe");
  fs::remove(download());
  // With no download at all the copy fails the same way, and nothing is left at the staging name.
  EXPECT_EQ(message_of(install_build(folvo(), Platform::Windows, download(), work())), FAILED);
  EXPECT_EQ(read_file(program()), "program 1.0");
  EXPECT_EQ(names_in(folder()), Names{"folvo.exe"});
}

TEST_F(WindowsInstall, NoLocalAppDataOrNoProgramFolderFails) {
  {
    ScopedEnv unset("LOCALAPPDATA", std::nullopt);
    EXPECT_EQ(message_of(install("program 1.0")), FAILED);
  }
  write_file(root_ / "local" / "Programs", "a file where the folder goes");
  // A file where the Programs folder should be means the program folder cannot be created.
  EXPECT_EQ(message_of(install("program 1.0")), FAILED);
}

// The last rename of an update failing (the new copy has gone missing) puts
// the previous program back.
TEST(SwapInProgram, PutsThePreviousProgramBackWhenTheNewOneCannotTakeItsPlace) {
  TempDir dir;
  write_file(dir / "app.exe", "program 1.0");
  // The staged file is missing, so the final rename fails and the result is Failed. Only app.exe
  // remains, still holding 1.0, with nothing left at app.old.exe.
  EXPECT_EQ(swap_in_program(dir / "gone.exe", dir / "app.exe", dir / "app.old.exe"),
            SwapResult::Failed);
  EXPECT_EQ(read_file(dir / "app.exe"), "program 1.0");
  EXPECT_EQ(names_in(dir.path()), Names{"app.exe"});

  write_file(dir / "staged.exe", "program 2.0");
  // On success the staged file takes the program's name, and the old program stays under the
  // previous name.
  EXPECT_EQ(swap_in_program(dir / "staged.exe", dir / "app.exe", dir / "app.old.exe"),
            SwapResult::Done);
  EXPECT_EQ(read_file(dir / "app.exe"), "program 2.0");
  EXPECT_EQ(read_file(dir / "app.old.exe"), "program 1.0");
}

// ---- Windows, the download is an installer ------------------------------------

class WindowsInstaller : public InstallTest {
 protected:
  WindowsInstaller() : local_env_("LOCALAPPDATA", (root_ / "local").string()) {}

  // The installer is written without an execute bit, as a download is.
  InstallResult run_installer(const std::string& body) {
    write_file(download(), "#!/bin/sh\n" + body);
    return install_build(folvo(true), Platform::Windows, download(), work());
  }

  ScopedEnv local_env_;
};

TEST_F(WindowsInstaller, RunsSilentlyAndGivesTheProgramPath) {
  // The script exits 64 unless its only argument is /S, so success proves that install_build
  // passes the silent switch and nothing else.
  InstallResult r = run_installer(
      "[ $# -eq 1 ] && [ \"$1\" = /S ] || exit 64\n"
      "mkdir -p \"$LOCALAPPDATA/Pelmor Folvo\" && echo prog > \"$LOCALAPPDATA/Pelmor Folvo/folvo.exe\"\n");
  // The installer kind's path is LOCALAPPDATA/<display name>/<command>.exe, not the Programs
  // folder that the copy kind uses.
  EXPECT_EQ(path_of(r), root_ / "local" / "Pelmor Folvo" / "folvo.exe");
  EXPECT_EQ(read_file(root_ / "local" / "Pelmor Folvo" / "folvo.exe"), "prog\n");
}

TEST_F(WindowsInstaller, GivesThePathEvenWhenTheInstallerPutNothingThere) {
  InstallResult r = run_installer("exit 0\n");
  // The path is worked out, not checked: the installer wrote nothing, yet the same path comes
  // back.
  EXPECT_EQ(path_of(r), root_ / "local" / "Pelmor Folvo" / "folvo.exe");
}

TEST_F(WindowsInstaller, AFailingInstallerGivesTheStepMessage) {
  EXPECT_EQ(message_of(run_installer("exit 5\n")), STEP_FAILED);
}

TEST_F(WindowsInstaller, WithoutLocalAppDataTheInstallerStillRunsButFails) {
  ScopedEnv unset("LOCALAPPDATA", std::nullopt);
  // The installer still runs without LOCALAPPDATA; only working out the path fails afterwards,
  // which gives the plain message.
  EXPECT_EQ(message_of(run_installer("touch \"" + (root_ / "ran").string() + "\"\n")), FAILED);
  EXPECT_TRUE(fs::exists(root_ / "ran"));
}

}  // namespace
}  // namespace pelmor
