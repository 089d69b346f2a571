// The file-name rule of the POSIX build: only what would not be one name in
// the work folder is refused; names that Windows reserves are ordinary here.
#include "platform/file_names.h"

#include <gtest/gtest.h>

#include <string>

namespace pelmor {
namespace {

TEST(IsUsableFileName, RefusesOnlyWhatIsNoSingleName) {
  const std::pair<std::string, bool> cases[] = {
      {"app.exe", true},
      {"Setup App.exe", true},
      {"a%3Fb.exe", true},  // nothing is decoded, so there is no "?" in it
      {"a?b", true},
      {"NUL", true},
      {"con.exe", true},
      {"Com1.txt", true},
      {"ends.", true},
      {"", false},
      {".", false},
      {"..", false},
      {"a\\b.exe", false},
      {"c:x.exe", false},
  };
  for (const auto& [name, usable] : cases) EXPECT_EQ(is_usable_file_name(name), usable) << name;
}

}  // namespace
}  // namespace pelmor
