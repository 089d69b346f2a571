// Removing the work folder on POSIX systems. It lies in a temporary folder
// that other users share, and one of them may have made it, or be able to
// change what is inside: whatever is moved or swapped for a link while the
// tree is removed, nothing outside it is touched.
#include "platform/file_moves.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fs_fixtures.h"

namespace pelmor {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

class RemoveTree : public ::testing::Test {
 protected:
  RemoveTree() {
    write_file(outside_ / "precious", "keep me");
    write_file(work_ / "download.exe", "bytes");
    write_file(work_ / "unpacked" / "app" / "install.sh", "echo");
    fs::permissions(work_ / "download.exe", fs::perms::owner_read);
  }
  ~RemoveTree() override { FileMovesTesting::before_emptying().set({}); }

  void expect_outside_untouched() {
    EXPECT_EQ(read_file(outside_ / "precious"), "keep me");
    EXPECT_EQ(test::names_in(outside_), std::vector<std::string>{"precious"});
  }

  TempDir dir_;
  const fs::path work_ = dir_ / "pelmor-launcher-pdf";
  const fs::path outside_ = dir_ / "documents";
};

TEST_F(RemoveTree, TakesEverythingInsideAndNoLinksTarget) {
  fs::create_directory_symlink(outside_, work_ / "unpacked" / "to-folder");
  fs::create_symlink(outside_ / "precious", work_ / "to-file");
  fs::create_symlink(dir_ / "nowhere", work_ / "dangling");
  EXPECT_TRUE(remove_tree(work_));
  EXPECT_FALSE(fs::exists(fs::symlink_status(work_)));
  expect_outside_untouched();
  EXPECT_TRUE(remove_tree(work_)) << "nothing there is no failure";

  // A link in the work folder's place goes as the link it is.
  fs::create_directory_symlink(outside_, work_);
  EXPECT_TRUE(remove_tree(work_));
  EXPECT_FALSE(fs::exists(fs::symlink_status(work_)));
  expect_outside_untouched();
}

// The moment that a path-by-path removal leaves open: a folder has been
// listed as a folder, and is then moved aside and a link to the user's own
// files put at its name. The removal goes on in the folder it holds.
TEST_F(RemoveTree, AFolderSwappedForALinkOnceListedSendsNothingOutside) {
  for (const fs::path& swapped : {work_ / "unpacked", work_ / "unpacked" / "app", work_}) {
    SCOPED_TRACE(swapped);
    write_file(work_ / "download.exe", "bytes");
    write_file(work_ / "unpacked" / "app" / "install.sh", "echo");
    const fs::path aside = dir_ / "aside";
    bool done = false;
    FileMovesTesting::before_emptying().set([&](const fs::path& folder) {
      if (done || folder != swapped) return;
      done = true;
      fs::rename(folder, aside);
      fs::create_directory_symlink(outside_, folder);
    });
    remove_tree(work_);
    FileMovesTesting::before_emptying().set({});
    EXPECT_TRUE(done);
    expect_outside_untouched();
    std::error_code ec;
    fs::remove_all(aside, ec);
    fs::remove_all(work_, ec);
  }
}

}  // namespace
}  // namespace pelmor
