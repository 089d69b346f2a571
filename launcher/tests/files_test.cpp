/*
 * Tests the POSIX side of open_file and create_private_folder. Each open mode must give a
 * descriptor closed on exec, and CreateNew must refuse any name already taken, links included. The
 * new folder must be owner-only under any umask and must be new. A hook,
 * FilesTesting::after_folder_made, lets a test swap the folder just after it is made, and the
 * folder is held only if it is still the one made.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "fs_fixtures.h"

namespace pelmor {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

TEST(OpenFile, NoModeIsInheritedByStartedPrograms) {
  TempDir dir;
  write_file(dir / "existing", "old");
  const std::pair<OpenMode, fs::path> cases[] = {
      {OpenMode::Read, dir / "existing"},
      {OpenMode::ReadHeld, dir / "existing"},
      {OpenMode::Write, dir / "existing"},
      {OpenMode::CreateNew, dir / "new"},
  };
  for (const auto& [mode, path] : cases) {
    SCOPED_TRACE(path);
    std::FILE* file = open_file(path, mode);
    ASSERT_NE(file, nullptr);
    // FD_CLOEXEC closes the descriptor across exec, so a program started afterwards does not
    // inherit the open file.
    EXPECT_TRUE(fcntl(fileno(file), F_GETFD) & FD_CLOEXEC);
    std::fclose(file);
  }
  // The Write case, run on "existing", truncated it.
  EXPECT_EQ(read_file(dir / "existing"), "") << "Write empties the file";
}

TEST(OpenFile, CreateNewTouchesNothingThatIsAlreadyThere) {
  TempDir dir;
  write_file(dir / "victim", "precious");
  fs::create_symlink(dir / "victim", dir / "link");
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  write_file(dir / "plain", "mine");
  for (const char* name : {"link", "dangling", "plain"}) {
    SCOPED_TRACE(name);
    // Every existing name is refused, even a link whose target does not exist.
    EXPECT_EQ(open_file(dir / name, OpenMode::CreateNew), nullptr);
  }
  EXPECT_EQ(read_file(dir / "victim"), "precious");
  EXPECT_FALSE(fs::exists(dir / "nowhere")) << "the link's target is not created";
  EXPECT_EQ(read_file(dir / "plain"), "mine");
}

TEST(CreatePrivateFolder, IsOwnerOnlyFromTheStartAndOnlyNew) {
  TempDir dir;
  // With umask 0 nothing masks the mode the folder is created with, so only that mode can give
  // 0700.
  const mode_t old = umask(0);  // the most permissive umask must not open it up
  const bool made = create_private_folder(dir / "work").has_value();
  umask(old);
  ASSERT_TRUE(made);
  struct stat st {};
  ASSERT_EQ(stat((dir / "work").c_str(), &st), 0);
  // 07777 drops the file-type bits, keeping permissions plus the setuid, setgid and sticky bits.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_FALSE(create_private_folder(dir / "work")) << "an existing folder is not taken over";
  EXPECT_FALSE(create_private_folder(dir / "missing" / "work"));
}

// In a temporary folder where others may remove what is in it, the new
// folder can be gone the moment after it is made and something else be put
// at its name: that is never what is held.
TEST(CreatePrivateFolder, HoldsNothingPutInItsPlace) {
  struct Case {
    const char* name;
    bool needs_root;  // to give a folder to another user
    void (*replace)(const fs::path& folder, const fs::path& elsewhere);
  };
  const Case cases[] = {
      {"left as made", false, [](const fs::path&, const fs::path&) {}},
      {"another user's folder", true,
       [](const fs::path& folder, const fs::path&) {
         fs::remove(folder);
         fs::create_directory(folder);
         fs::permissions(folder, fs::perms::owner_all);
         ASSERT_EQ(chown(folder.c_str(), 12345, 12345), 0);
       }},
      {"a folder open to all", false,
       [](const fs::path& folder, const fs::path&) {
         fs::remove(folder);
         fs::create_directory(folder);
         fs::permissions(folder, fs::perms::all);
       }},
      {"a link to a folder of the user's", false,
       [](const fs::path& folder, const fs::path& elsewhere) {
         fs::remove(folder);
         fs::create_directory_symlink(elsewhere, folder);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Giving a folder to uid 12345 needs root; without it the case is skipped, not failed.
    if (c.needs_root && geteuid() != 0) continue;
    TempDir dir;
    fs::create_directory(dir / "elsewhere");
    fs::permissions(dir / "elsewhere", fs::perms::owner_all);
    // The hook runs with the new folder's path right after it is made, before
    // create_private_folder decides whether to hold it.
    FilesTesting::after_folder_made().set(
        [&](const fs::path& folder) { c.replace(folder, dir / "elsewhere"); });
    const bool held = create_private_folder(dir / "work").has_value();
    // Cleared at once so later cases and tests run without the swap.
    FilesTesting::after_folder_made().set({});
    // Only the untouched folder is held; each replacement must give nothing.
    EXPECT_EQ(held, std::string(c.name) == "left as made");
  }
}

}  // namespace
}  // namespace pelmor
