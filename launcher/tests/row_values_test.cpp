// What a row shows, without a window: the release lookup, the build for this
// computer, the newer version, the status line with its MB counts, the
// download's fill, the launcher notice and the choice of icon.
#include "main/row_values.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "embedded/DOCUMENT_ICON_PNG.h"
#include "embedded/OTHER_ICON_PNG.h"
#include "embedded/PDF_ICON_PNG.h"
#include "main/build_settings.h"
#include "main/icons.h"
#include "main/status_line.h"
#include "platform/png_decoder.h"

namespace pelmor {
namespace {

namespace fs = std::filesystem;
using std::nullopt;

File install_file() { return File{"https://example.test/scrivo.exe", 123, "ab"}; }

// Builds a release with only a version and, unless windows_install is false, a Windows build
// holding just an install file. The Mac and Linux builds stay unset.
AppRelease release(std::string version, bool windows_install = true) {
  AppRelease r;
  r.version = std::move(version);
  if (windows_install) r.windows = Builds{.install = install_file(), .download = nullopt};
  return r;
}

// ---- Release, availability, newer version ------------------------------------

TEST(RowRelease, IsTheHeldFeedsEntryForTheKey) {
  // With no feed held, there is no release for any key.
  EXPECT_EQ(row_release(nullopt, "word"), nullptr);
  Releases feed;
  feed.apps["word"] = release("1.0.0");
  const std::optional<Releases> held = feed;
  ASSERT_NE(row_release(held, "word"), nullptr);
  EXPECT_EQ(row_release(held, "word")->version, "1.0.0");
  EXPECT_EQ(row_release(held, "pdf"), nullptr);
  // The lookup is by exact key, so "Word" misses the "word" entry.
  EXPECT_EQ(row_release(held, "Word"), nullptr);
}

TEST(BuildAvailable, NeedsAWindowsBuildWithAnInstallFile) {
  EXPECT_FALSE(build_available(nullptr));
  AppRelease none = release("1.0.0", false);
  EXPECT_FALSE(build_available(&none));
  AppRelease download_only = none;
  download_only.windows = Builds{.install = nullopt, .download = install_file()};
  // A Windows build with only a download file still does not count, because only the install file
  // serves the install.
  EXPECT_FALSE(build_available(&download_only)) << "only the install file is downloaded";
  AppRelease other_platforms = none;
  other_platforms.mac = Builds{.install = install_file(), .download = nullopt};
  other_platforms.linux = Builds{.install = install_file(), .download = nullopt};
  // Install files for Mac and Linux alone leave the app unavailable here.
  EXPECT_FALSE(build_available(&other_platforms));
  AppRelease windows = release("1.0.0");
  EXPECT_TRUE(build_available(&windows));
  EXPECT_EQ(*windows_install_file(&windows), install_file());
}

// One row of the newer-version table. The inputs mirror newer_version's arguments, and the last
// field is the expected result.
struct NewerCase {
  const char* what;
  std::optional<std::string> published;  // none: the feed lacks the app
  bool windows_install;
  bool installed;
  std::optional<std::string> installed_version;
  std::optional<std::string> newer;
};

// A newer version is reported only when every condition in the first case holds. Each later case
// drops one condition and expects nothing.
TEST(NewerVersion, OnlyForAnInstalledAppWithARecordedOlderVersionAndABuild) {
  const NewerCase cases[] = {
      {"newer and installable", "1.2.0", true, true, "1.0.0", "1.2.0"},
      {"version text kept as published", "v2.0", true, true, "1.9.9", "v2.0"},
      {"no feed entry", nullopt, true, true, "1.0.0", nullopt},
      {"no Windows install file", "1.2.0", false, true, "1.0.0", nullopt},
      {"equal version", "1.0.0", true, true, "1.0.0", nullopt},
      {"installed is newer", "1.0.0", true, true, "1.1.0", nullopt},
      {"no recorded version", "1.2.0", true, true, nullopt, nullopt},
      {"not installed", "1.2.0", true, false, "1.0.0", nullopt},
  };
  for (const NewerCase& c : cases) {
    std::optional<AppRelease> r;
    if (c.published) r = release(*c.published, c.windows_install);
    // A missing feed entry reaches newer_version as a null release. Availability is worked out
    // from that same pointer.
    const AppRelease* p = r ? &*r : nullptr;
    const std::optional<fs::path> path = c.installed ? std::optional<fs::path>("/apps/scrivo.exe") : nullopt;
    EXPECT_EQ(newer_version(p, path, c.installed_version, build_available(p)), c.newer) << c.what;
  }
}

// ---- Launcher notice ------------------------------------------------------

TEST(NewerLauncher, WhenTheFeedsLauncherEntryIsNewerThanTheRunningOne) {
  // Without a feed, there is never a launcher notice.
  EXPECT_EQ(newer_launcher(nullopt, "0.1.30"), nullptr);
  const auto with_launcher = [](const char* version) {
    Releases feed;
    feed.apps["launcher"] = release(version, false);
    return std::optional<Releases>(feed);
  };
  EXPECT_EQ(newer_launcher(with_launcher("0.1.30"), "0.1.30"), nullptr);
  EXPECT_EQ(newer_launcher(with_launcher("0.1.29"), "0.1.30"), nullptr);
  const auto newer = with_launcher("0.1.31");
  ASSERT_NE(newer_launcher(newer, "0.1.30"), nullptr);
  EXPECT_EQ(newer_launcher(newer, "0.1.30")->version, "0.1.31");
  // "v0.2" is reported as newer than "0.1.30", so a leading "v" does not block the comparison.
  EXPECT_NE(newer_launcher(with_launcher("v0.2"), "0.1.30"), nullptr);

  Releases other;
  other.apps["word"] = release("9.0.0");
  // Only the "launcher" entry is consulted. A far newer entry for another app gives no notice.
  EXPECT_EQ(newer_launcher(std::optional<Releases>(other), "0.1.30"), nullptr);

  // Against the launcher's own version.
  EXPECT_EQ(newer_launcher(with_launcher(LAUNCHER_VERSION)), nullptr);
  // The one-argument form compares against the running launcher's own version. This case relies on
  // LAUNCHER_VERSION being below 999.0.0.
  EXPECT_NE(newer_launcher(with_launcher("999.0.0")), nullptr);
}

// ---- Status line ----------------------------------------------------------

TEST(Megabytes, RoundToTheNearestWholeNumberHalfwayToEven) {
  // One MB is 1,048,576 bytes. So 524,288 bytes is 0.5 and rounds down to even 0, 1,572,864 bytes
  // is 1.5 and rounds up to 2, and 2,621,440 bytes is 2.5 and rounds down to 2. The value 2^50
  // bytes gives 2^30, which shows there is no overflow.
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0"},
      {524'288, "0"},      // 0.5
      {524'289, "1"},
      {1'048'575, "1"},
      {1'572'864, "2"},    // 1.5
      {2'621'440, "2"},    // 2.5
      {3'670'016, "4"},    // 3.5
      {5'242'880, "5"},
      {5'767'168, "6"},    // 5.5
      {48'213'504, "46"},
      {std::uint64_t{1} << 50, "1073741824"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(megabytes(bytes), text) << bytes;
}

// One row of the status table. The fields are the row state, whether a path is installed, the
// recorded version, the newer version, whether a build is available, whether a feed is held, and
// the expected text.
struct StatusCase {
  RowState state;
  bool installed;
  std::optional<std::string> installed_version;
  std::optional<std::string> newer;
  bool available;
  bool feed_held;
  const char* line;
};

TEST(StatusLine, FirstMatchingRowOfTheTable) {
  const std::optional<std::string> none;
  // Downloading counts are done then total. 1,572,864 and 2,621,440 bytes both round to 2 MB, and
  // a done count above the total is shown as it stands.
  const StatusCase cases[] = {
      {Downloading{1'572'864, 2'621'440}, false, none, none, true, true, "Downloading 2 of 2 MB"},
      {Downloading{0, 0}, false, none, none, true, true, "Downloading 0 of 0 MB"},
      {Downloading{5'767'168, 5'242'880}, true, "1.0", "2.0", true, true, "Downloading 6 of 5 MB"},
      {Installing{}, true, "1.0", "2.0", true, true, "Installing"},
      {Idle{}, true, none, none, true, true, "On this computer."},
      {Idle{}, true, none, none, false, false, "On this computer."},
      {Idle{}, true, "v1.0.0", none, true, true, "Version v1.0.0 is on this computer."},
      {Idle{}, true, "1.0.0", "1.2.0", true, true, "Version 1.0.0 is on this computer. Version 1.2.0 is out."},
      {Idle{}, false, none, none, true, true, "Not installed yet."},
      {Idle{}, false, none, none, false, true, "Not out for this computer yet."},
      {Idle{}, false, none, none, false, false, "Not installed."},
  };
  for (const StatusCase& c : cases) {
    const std::optional<fs::path> path = c.installed ? std::optional<fs::path>("/apps/x.exe") : nullopt;
    EXPECT_EQ(status_line(c.state, path, c.installed_version, c.newer, c.available, c.feed_held), c.line);
  }
}

// Here 1,572,864 / 2,621,440 gives 0.6. Done above the total is capped at 1, and a zero total
// gives 0 even with bytes done.
TEST(ProgressFraction, DoneOverTotalCappedAtOneAndZeroWithoutATotal) {
  EXPECT_EQ(progress_fraction(0, 0), 0.0f);
  EXPECT_EQ(progress_fraction(10, 0), 0.0f);
  EXPECT_EQ(progress_fraction(0, 100), 0.0f);
  EXPECT_FLOAT_EQ(progress_fraction(1'572'864, 2'621'440), 0.6f);
  EXPECT_EQ(progress_fraction(100, 100), 1.0f);
  EXPECT_EQ(progress_fraction(5'767'168, 5'242'880), 1.0f);
}

// ---- Icons ----------------------------------------------------------------

TEST(IconPng, ExactKeysChooseTheDocumentAndPdfImages) {
  // Comparing data() pointers checks that the embedded array itself is returned, not merely equal
  // bytes.
  EXPECT_EQ(icon_png("word").data(), DOCUMENT_ICON_PNG.data());
  EXPECT_EQ(icon_png("pdf").data(), PDF_ICON_PNG.data());
  // Matching is exact. Case, a trailing space, a prefix and an extension all fall back to the
  // other icon.
  for (const char* key : {"mail", "", "Word", "PDF", "word ", "pd", "pdfs", "launcher"}) {
    EXPECT_EQ(icon_png(key).data(), OTHER_ICON_PNG.data()) << '"' << key << '"';
  }
  for (const char* key : {"word", "pdf", "mail"}) {
    // Decoding each image checks that the embedded bytes are a 256 by 256 PNG.
    const RgbaImage image = decode_png(icon_png(key));
    EXPECT_EQ(image.width, 256u) << key;
    EXPECT_EQ(image.height, 256u) << key;
  }
}

}  // namespace
}  // namespace pelmor
