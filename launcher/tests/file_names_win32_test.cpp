// The file-name rule of the Windows build: names Windows forbids, device
// names and names Windows would strip are refused as well.
#include "platform/file_names.h"

#include <gtest/gtest.h>

#include <string>

namespace pelmor {
namespace {

TEST(IsUsableFileName, RefusesWhatWindowsForbidsOrReadsAsADevice) {
  const std::pair<std::string, bool> cases[] = {
      {"app.exe", true},
      {"Setup App.exe", true},
      {"a%3Fb.exe", true},  // nothing is decoded, so there is no "?" in it
      {"J\xC3\xBCrgen \xE7\x94\xA8\xE6\x88\xB7.exe", true},
      {"console.exe", true},
      {"nul1", true},
      {"COM10", true},
      {"LPT", true},
      {"my.nul", true},
      {"", false},
      {".", false},
      {"..", false},
      {"a\\b.exe", false},
      {"c:x.exe", false},
      {"a?b", false},
      {"a*b", false},
      {"a<b", false},
      {"a>b", false},
      {"a|b", false},
      {"a\"b", false},
      {"tab\there", false},
      {std::string("nul\0byte", 8), false},
      {"NUL", false},
      {"nul", false},
      {"con.exe", false},
      {"Com1.txt", false},
      {"lpt9.tar.gz", false},
      {"COM0", false},
      {"com\xC2\xB9", false},
      {"aux", false},
      {"PRN.exe", false},
      {"nul .txt", false},
      {"CONOUT$", false},
      {"ends.", false},
      {"ends ", false},
  };
  for (const auto& [name, usable] : cases) EXPECT_EQ(is_usable_file_name(name), usable) << name;
}

}  // namespace
}  // namespace pelmor
