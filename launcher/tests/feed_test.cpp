// The feed records: what a feed reads into, and the exact message a user sees
// for each way a feed can be wrong.
#include <gtest/gtest.h>

#include <string>

#include "install/feed.h"

namespace pelmor {
namespace {

// Reads text the test expects to be valid; on an error it records a non-fatal failure and returns
// an empty Releases, so the test goes on and reports its own mismatches.
Releases read_ok(std::string_view text) {
  auto result = read_releases(text);
  if (auto* err = std::get_if<ReadError>(&result)) {
    ADD_FAILURE() << "unexpected error: " << err->text() << "\nfor: " << text;
    return {};
  }
  return std::get<Releases>(std::move(result));
}

// Gives the error's text, or "(no error)" when the feed was accepted, so an unexpected success
// shows up as a readable string mismatch.
std::string read_error(std::string_view text) {
  auto result = read_releases(text);
  if (std::holds_alternative<Releases>(result)) return "(no error)";
  return std::get<ReadError>(result).text();
}

TEST(ReadReleases, ReadsTheExampleFeed) {
  const char* feed = R"({
  "apps": {
    "pdf": {
      "version": "2.4.0",
      "windows": {
        "install": { "url": "https://example.test/folvo.exe", "size": 48213504, "sha256": "ab12" }
      }
    },
    "launcher": { "version": "0.1.31" }
  }
})";
  Releases r = read_ok(feed);
  ASSERT_EQ(r.apps.size(), 2u);
  const AppRelease& pdf = r.apps.at("pdf");
  EXPECT_EQ(pdf.version, "2.4.0");
  EXPECT_FALSE(pdf.mac);
  EXPECT_FALSE(pdf.linux);
  ASSERT_TRUE(pdf.windows);
  // Only install was given, so download stays absent, while install holds its three fields in url,
  // size, sha256 order.
  EXPECT_FALSE(pdf.windows->download);
  ASSERT_TRUE(pdf.windows->install);
  EXPECT_EQ(*pdf.windows->install, (File{"https://example.test/folvo.exe", 48213504, "ab12"}));
  // The launcher entry is read like any app: a version and no builds.
  EXPECT_EQ(r.apps.at("launcher"), (AppRelease{"0.1.31", {}, {}, {}}));
}

TEST(ReadReleases, WorkedExamplesGiveTheirFullMessages) {
  // Columns are 1-based and point at the character where reading stopped: here the object's
  // closing brace, column 31, as version is found missing only once the whole object is read.
  EXPECT_EQ(read_error(R"({"apps":{"pdf":{"windows":null}}})"),
            "missing field `version` at line 1 column 31");
  // After the 16 characters of {"apps":{"pdf":{, the second key "version" spans columns 35 to 43,
  // and its closing quote is the one reported.
  EXPECT_EQ(read_error(R"({"apps":{"pdf":{"version":"1.2.0","version":"1.3.0"}}})"),
            "duplicate field `version` at line 1 column 43");
  // The array form of File holds url, size and sha256 by position; the two-element array is
  // refused at its closing bracket, column 65.
  EXPECT_EQ(read_error(R"({"apps":{"pdf":{"version":"3.0.1","windows":{"install":["x",1024]}}}})"),
            "invalid length 2, expected struct File with 3 elements at line 1 column 65");
}

struct ErrorCase {
  const char* name;
  const char* feed;
  const char* message;
};

// Errors are tested at several depths, and unknown keys and unknown app entries are still read in
// full, so a malformed value anywhere in the document fails the read.
TEST(ReadReleases, RecordErrors) {
  // Two cases show where the column lands beyond the plain rules: with spaces before the colon the
  // duplicate apps is reported at column 19, the last space, not at its quote at 17; and a surplus
  // array element, as in the File of four, is reported at its first character, the 4 at column 36,
  // as trailing characters rather than a wrong length.
  const ErrorCase cases[] = {
      // Missing fields: the first absent one in declared order, at the closing brace.
      {"install empty", R"({"apps":{"a":{"version":"1","windows":{"install":{}}}}})",
       "missing field `url` at line 1 column 51"},
      {"install without size",
       R"({"apps":{"a":{"version":"1","windows":{"install":{"url":"u","sha256":"h"}}}}})",
       "missing field `size` at line 1 column 73"},
      {"download without sha256",
       R"({"apps":{"a":{"version":"1","windows":{"download":{"url":"u","size":1}}}}})",
       "missing field `sha256` at line 1 column 70"},
      {"Version is another key", R"({"apps":{"a":{"Version":"1"}}})",
       "missing field `version` at line 1 column 28"},
      {"missing brace on a later line", "{\"apps\":{\"a\":{\n\n  }}}",
       "missing field `version` at line 3 column 3"},
      // Duplicates: at the repeated key's closing quote, before its value is looked at.
      {"windows null then again", R"({"apps":{"a":{"version":"1","windows":null,"windows":{}}}})",
       "duplicate field `windows` at line 1 column 52"},
      {"mac null then object", R"({"apps":{"a":{"version":"1","mac":null,"mac":{}}}})",
       "duplicate field `mac` at line 1 column 44"},
      {"duplicate with a bad value", R"({"apps":{"a":{"version":"1","version":nul}}})",
       "duplicate field `version` at line 1 column 37"},
      {"duplicate takes in whitespace", "{\"apps\":{},\"apps\"  :{}}",
       "duplicate field `apps` at line 1 column 19"},
      {"duplicate url", R"({"apps":{"a":{"version":"1","linux":{"install":{"url":"u","url":"v"}}}}})",
       "duplicate field `url` at line 1 column 63"},
      {"Releases array holding a string", R"(["x"])", "invalid type: string \"x\", expected a map at line 1 column 4"},
      // Array forms.
      {"empty AppRelease array", R"({"apps":{"a":[]}})",
       "invalid length 0, expected struct AppRelease with 4 elements at line 1 column 15"},
      {"Builds array of one null", R"({"apps":{"a":["1",null,[null]]}})",
       "invalid length 1, expected struct Builds with 2 elements at line 1 column 29"},
      {"File array of four", R"({"apps":{"a":["1",null,[["u",1,"h",4],null]]}})",
       "trailing characters at line 1 column 36"},
      {"AppRelease array of five", R"({"apps":{"a":["1",null,null,null,null]}})",
       "trailing characters at line 1 column 34"},
      // Types.
      {"document is a string", R"("feed")",
       "invalid type: string \"feed\", expected struct Releases at line 1 column 6"},
      {"document is null", "null", "invalid type: null, expected struct Releases at line 1 column 4"},
      {"apps null", R"({"apps":null})", "invalid type: null, expected a map at line 1 column 12"},
      {"apps array", R"({"apps":[]})", "invalid type: sequence, expected a map at line 1 column 8"},
      {"entry null", R"({"apps":{"a":null}})",
       "invalid type: null, expected struct AppRelease at line 1 column 17"},
      {"entry number", R"({"apps":{"a":12}})",
       "invalid type: integer `12`, expected struct AppRelease at line 1 column 15"},
      {"windows true", R"({"apps":{"a":{"version":"1","windows":true}}})",
       "invalid type: boolean `true`, expected struct Builds at line 1 column 42"},
      {"install string", R"({"apps":{"a":{"version":"1","mac":{"install":"x"}}}})",
       "invalid type: string \"x\", expected struct File at line 1 column 48"},
      {"version null", R"({"apps":{"a":{"version":null}}})",
       "invalid type: null, expected a string at line 1 column 28"},
      {"version number", R"({"apps":{"a":{"version":2.5}}})",
       "invalid type: floating point `2.5`, expected a string at line 1 column 27"},
      {"version object", R"({"apps":{"a":{"version":{}}}})",
       "invalid type: map, expected a string at line 1 column 24"},
      {"version false", R"({"apps":{"a":{"version":false}}})",
       "invalid type: boolean `false`, expected a string at line 1 column 29"},
      // size: the u64 rules.
      {"size negative", R"({"apps":{"a":{"version":"1","windows":{"install":{"url":"u","size":-1,"sha256":"h"}}}}})",
       "invalid value: integer `-1`, expected u64 at line 1 column 69"},
      {"size fraction", R"({"apps":{"a":{"version":"1","windows":{"install":["u",1.0,"h"]}}}})",
       "invalid type: floating point `1.0`, expected u64 at line 1 column 57"},
      {"size exponent", R"({"apps":{"a":{"version":"1","windows":{"install":["u",1e3,"h"]}}}})",
       "invalid type: floating point `1000.0`, expected u64 at line 1 column 57"},
      {"size 2^64", R"({"apps":{"a":{"version":"1","windows":{"install":["u",18446744073709551616,"h"]}}}})",
       "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 74"},
      {"size string", R"({"apps":{"a":{"version":"1","windows":{"install":["u","12","h"]}}}})",
       "invalid type: string \"12\", expected u64 at line 1 column 58"},
      {"size null", R"({"apps":{"a":{"version":"1","windows":{"install":["u",null,"h"]}}}})",
       "invalid type: null, expected u64 at line 1 column 58"},
      // An entry nobody looks up must still be valid; so must skipped values.
      {"unknown app malformed", R"({"apps":{"future":{"versio":"1"},"pdf":{"version":"1"}}})",
       "missing field `version` at line 1 column 32"},
      {"bad value inside a skipped key", R"({"apps":{},"extra":{"a":[1,2,tru]}})",
       "expected ident at line 1 column 33"},
      {"bad escape inside a skipped key", R"({"x":"\q","apps":{}})",
       "invalid escape at line 1 column 8"},
  };
  for (const auto& c : cases) {
    // The u64 cases show the split: -1 is an integer and fails as an invalid value, while 1.0, 1e3
    // and 2^64, which no longer fits an integer, are read as floating point and fail as a wrong
    // type.
    EXPECT_EQ(read_error(c.feed), c.message) << c.name << ": " << c.feed;
  }
}

TEST(ReadReleases, AcceptedEdges) {
  // The outer Releases may be an empty object or an empty array, and spaces, tabs, carriage
  // returns and newlines around it are skipped.
  EXPECT_TRUE(read_ok("{}").apps.empty());
  EXPECT_TRUE(read_ok("[]").apps.empty());
  EXPECT_TRUE(read_ok(R"({"apps":{}})").apps.empty());
  EXPECT_TRUE(read_ok(" \t\r\n{\"apps\":{}} \n\t").apps.empty());

  // A short AppRelease array leaves the unlisted builds absent, while both {} and [null,null] give
  // a Builds that holds neither file.
  Releases r = read_ok(R"({"apps":{"a":{"version":""},"b":["2"],"c":["3",null,{}],
    "d":{"version":"4","windows":[null,null]}}})");
  // An empty version string is accepted; nothing here checks its form.
  EXPECT_EQ(r.apps.at("a").version, "");
  EXPECT_EQ(r.apps.at("b"), (AppRelease{"2", {}, {}, {}}));
  EXPECT_EQ(r.apps.at("c").windows, Builds{});
  EXPECT_EQ(r.apps.at("d").windows, Builds{});

  // size 0 and the largest u64.
  r = read_ok(R"({"apps":{"a":{"version":"1","windows":{"install":{"url":"u","size":0,"sha256":"h"},
    "download":["v",18446744073709551615,"g"]}}}})");
  EXPECT_EQ(r.apps.at("a").windows->install->size, 0u);
  // 18446744073709551615 is 2^64 − 1, the largest u64, and it reads exactly.
  EXPECT_EQ(r.apps.at("a").windows->download->size, 18446744073709551615u);

  // The later of two entries under one app key wins; the empty key is a key.
  r = read_ok(R"({"apps":{"a":{"version":"1"},"":{"version":"e"},"a":{"version":"2"}}})");
  // A repeated app key is not an error, unlike a repeated field: the map keeps the later "a", so
  // its version is "2".
  EXPECT_EQ(r.apps.at("a").version, "2");
  EXPECT_EQ(r.apps.at("").version, "e");

  // Unknown keys with values of every kind and depth are skipped, and may repeat.
  r = read_ok(R"({"meta":{"x":[1,-2.5e-3,{"y":null}],"z":"\u00e9\ud83d\ude00"},"meta":true,
    "apps":{"a":{"version":"1","notes":[[[]]],"windows":{"install":{"url":"u","size":5,
    "sha256":"h","mirrors":["m1","m2"]},"extra":false}}},"tail":1e400})");
  // Skipped values still parse, even 1e400, which is beyond any double, and unknown keys such as
  // meta may repeat; extra keys inside install and windows leave size untouched.
  EXPECT_EQ(r.apps.at("a").windows->install->size, 5u);

  // Text fields hold exactly what the string gives once escapes are resolved.
  r = read_ok(R"({"apps":{"a\"b":{"version":" 1.0\t\u00e9\ud83d\ude00\/"}}})");
  EXPECT_EQ(r.apps.at("a\"b").version, " 1.0\t\xc3\xa9\xf0\x9f\x98\x80/");
}

}  // namespace
}  // namespace pelmor
