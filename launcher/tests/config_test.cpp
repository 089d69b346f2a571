/*
 * Checks config_dir and home_dir against tables of environment settings: each case sets or unsets
 * four variables through WithEnvironment for one loop iteration, calls the function, and compares
 * with the expected path or with none.
 */
#include "install/config.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "fs_fixtures.h"

namespace pelmor {
namespace {

using test::ScopedEnv;
using std::nullopt;
using Opt = std::optional<std::string>;

// Every variable the folders depend on, set or unset for one case.
struct Environment {
  Opt appdata, xdg, home, userprofile;
};

// Builds the four ScopedEnv objects from one Environment; they live exactly as long as this object
// does.
class WithEnvironment {
 public:
  explicit WithEnvironment(const Environment& e)
      : vars_{{{"APPDATA", e.appdata},
               {"XDG_CONFIG_HOME", e.xdg},
               {"HOME", e.home},
               {"USERPROFILE", e.userprofile}}} {}

 private:
  std::array<ScopedEnv, 4> vars_;
};

struct ConfigCase {
  const char* what;
  // Passed through a cast, so codes without a named value can be tried: in the table 1 reads
  // APPDATA only, 2 XDG_CONFIG_HOME or else the home's .config, 0 the home's Library/Application
  // Support, and 7 or 255 behave like 2.
  int platform_code;
  Environment env;
  Opt expected;
};

TEST(ConfigDir, FollowsTheEnvironmentOfEachPlatform) {
  // An empty APPDATA gives the relative path Pelmor, while an empty XDG_CONFIG_HOME is passed over
  // for the home.
  const ConfigCase cases[] = {
      {"windows: APPDATA", 1, {"/r/AppData", nullopt, "/h", nullopt}, "/r/AppData/Pelmor"},
      {"windows: APPDATA unset, HOME ignored", 1, {nullopt, "/x", "/h", "/u"}, nullopt},
      {"windows: APPDATA empty is relative", 1, {"", nullopt, "/h", nullopt}, "Pelmor"},
      {"linux: XDG_CONFIG_HOME", 2, {"/r", "/x/cfg", "/h", nullopt}, "/x/cfg/pelmor"},
      {"linux: XDG_CONFIG_HOME without a home", 2, {nullopt, "/x/cfg", nullopt, nullopt},
       "/x/cfg/pelmor"},
      {"linux: XDG_CONFIG_HOME empty", 2, {nullopt, "", "/h", nullopt}, "/h/.config/pelmor"},
      {"linux: XDG_CONFIG_HOME unset", 2, {nullopt, nullopt, "/h", "/u"}, "/h/.config/pelmor"},
      {"linux: USERPROFILE as home", 2, {nullopt, nullopt, nullopt, "/u"}, "/u/.config/pelmor"},
      {"linux: nothing set", 2, {"/r", "", nullopt, nullopt}, nullopt},
      {"mac: HOME", 0, {"/r", "/x", "/h", "/u"}, "/h/Library/Application Support/Pelmor"},
      {"mac: USERPROFILE as home", 0, {nullopt, nullopt, nullopt, "/u"},
       "/u/Library/Application Support/Pelmor"},
      {"mac: no home", 0, {"/r", "/x", nullopt, nullopt}, nullopt},
      {"other code counts as linux", 7, {"/r", "/x/cfg", "/h", nullopt}, "/x/cfg/pelmor"},
      {"other code, no XDG", 255, {"/r", nullopt, "/h", nullopt}, "/h/.config/pelmor"},
  };
  for (const ConfigCase& c : cases) {
    WithEnvironment env(c.env);
    auto got = config_dir(static_cast<Platform>(c.platform_code));
    std::optional<std::filesystem::path> want;
    // An absent expectation stays an empty optional, so the comparison also checks that no folder
    // is returned.
    if (c.expected) want = std::filesystem::path(*c.expected);
    EXPECT_EQ(got, want) << c.what;
  }
}

TEST(HomeDir, TakesHomeThenUserProfileUnchanged) {
  struct Case {
    Opt home, userprofile, expected;
  };
  // HOME wins even when empty, and neither value is normalised: a relative path with a trailing
  // slash comes back as given.
  const Case cases[] = {
      {"/h", "/u", "/h"},
      {nullopt, "C:\\Users\\ann", "C:\\Users\\ann"},
      {"relative/home/", nullopt, "relative/home/"},
      {"", "/u", ""},
      {nullopt, nullopt, nullopt},
  };
  for (const Case& c : cases) {
    WithEnvironment env({nullopt, nullopt, c.home, c.userprofile});
    auto got = home_dir();
    std::optional<std::filesystem::path> want;
    if (c.expected) want = std::filesystem::path(*c.expected);
    EXPECT_EQ(got, want) << "HOME=" << c.home.value_or("<unset>")
                         << " USERPROFILE=" << c.userprofile.value_or("<unset>");
  }
}

}  // namespace
}  // namespace pelmor
