/*
 * Pins down how is_newer compares versions through the numbers version_parts reads. A version
 * reads as at most three dot-separated unsigned 64-bit pieces. A piece that is not a number reads
 * as 0, and a missing trailing piece counts as 0, so "v1.2" and "1.2.0" are equal either way
 * round.
 */
#include <gtest/gtest.h>

#include "install/version.h"

namespace pelmor {
namespace {

struct VersionCase {
  const char* candidate;
  const char* reference;
  bool newer;
};

TEST(IsNewer, ComparesTheFirstThreeNumericParts) {
  // Leading lowercase v's are skipped, but a capital V or a leading space keeps the first number
  // from being read, so neither candidate wins.
  const VersionCase cases[] = {
      {"1.10", "1.9", true},
      {"1.9", "1.10", false},
      {"2", "1.99.99", true},
      {"0.1.31", "0.1.30", true},
      {"v1.2", "1.2.0", false},
      {"1.2.0", "v1.2", false},
      {"vv2", "1.9", true},
      {"V2.0", "1.0", false},
      {"1.2.3-beta", "1.2.3", false},
      {"1.2.3", "1.2.3-beta", false},
      {"1.2-rc1", "1.2.0", false},
      {"1.2.3+7", "1.2.3", false},
      {"1.2+7", "1.2.3", true},
      {"1-2", "1.2", false},
      {"1.2.3.9", "1.2.3", false},
      {"1..2", "1.0.2", false},
      {"01.02", "1.2", false},
      {" 2.0", "1.0", false},
      {"", "0.0.0", false},
      {"18446744073709551616", "1", false},  // above 2^64 - 1 reads as 0
      {"18446744073709551615", "1", true},
      {"1.2.3", "1.2.3", false},
      {"1.2.4", "1.2.3", true},
      {"1.2v", "1.2", false},  // a "v" after the first other character stays
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_newer(c.candidate, c.reference), c.newer)
        << '"' << c.candidate << "\" vs \"" << c.reference << '"';
  }
}

TEST(VersionParts, ReadsAtMostThreePieces) {
  EXPECT_EQ(version_parts(""), (std::vector<std::uint64_t>{0}));
  EXPECT_EQ(version_parts("1.2.3.4"), (std::vector<std::uint64_t>{1, 2, 3}));
  // A trailing dot opens a second piece, which reads as 0.
  EXPECT_EQ(version_parts("v1."), (std::vector<std::uint64_t>{1, 0}));
  EXPECT_EQ(version_parts("1.x.007"), (std::vector<std::uint64_t>{1, 0, 7}));
  // Only ASCII digits count, so this piece reads as 0.
  EXPECT_EQ(version_parts("1.\xd9\xa3"), (std::vector<std::uint64_t>{1, 0}));  // Arabic-Indic 3
}

}  // namespace
}  // namespace pelmor
