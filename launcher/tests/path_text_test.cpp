// Paths made from UTF-8 and back: the same bytes on every system, never the
// ANSI code page's reading of them.
#include "platform/path_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fs_fixtures.h"

namespace pelmor {
namespace {

namespace fs = std::filesystem;

TEST(PathText, RoundTripsUtf8AndMatchesAUtf8Literal) {
  const std::string names[] = {"plain", "J\xC3\xBCrgen", "\xE7\x94\xA8\xE6\x88\xB7",
                               "emoji \xF0\x9F\x98\x80.exe", ""};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const fs::path path = path_from_utf8(name);
    EXPECT_EQ(path_to_utf8(path), name);
    EXPECT_EQ(path, fs::path(std::u8string(name.begin(), name.end())));
  }
  EXPECT_EQ(path_from_utf8("J\xC3\xBCrgen"), fs::path(u8"J\u00FCrgen"));
}

TEST(PathText, AFileMadeThroughItIsFoundByItsName) {
  test::TempDir dir;
  const fs::path file = dir / path_from_utf8("\xE7\x94\xA8\xE6\x88\xB7") / path_from_utf8("J\xC3\xBCrgen.txt");
  test::write_file(file, "x");
  EXPECT_EQ(test::names_in(file.parent_path()), std::vector<std::string>{"J\xC3\xBCrgen.txt"});
  EXPECT_EQ(test::names_in(dir.path()), std::vector<std::string>{"\xE7\x94\xA8\xE6\x88\xB7"});
}

}  // namespace
}  // namespace pelmor
