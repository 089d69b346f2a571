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
    EXPECT_TRUE(fcntl(fileno(file), F_GETFD) & FD_CLOEXEC);
    std::fclose(file);
  }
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
    EXPECT_EQ(open_file(dir / name, OpenMode::CreateNew), nullptr);
  }
  EXPECT_EQ(read_file(dir / "victim"), "precious");
  EXPECT_FALSE(fs::exists(dir / "nowhere")) << "the link's target is not created";
  EXPECT_EQ(read_file(dir / "plain"), "mine");
}

TEST(CreatePrivateFolder, IsOwnerOnlyFromTheStartAndOnlyNew) {
  TempDir dir;
  const mode_t old = umask(0);  // the most permissive umask must not open it up
  const bool made = create_private_folder(dir / "work");
  umask(old);
  ASSERT_TRUE(made);
  struct stat st {};
  ASSERT_EQ(stat((dir / "work").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_FALSE(create_private_folder(dir / "work")) << "an existing folder is not taken over";
  EXPECT_FALSE(create_private_folder(dir / "missing" / "work"));
}

}  // namespace
}  // namespace pelmor
