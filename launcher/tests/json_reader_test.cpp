// The JSON reader's own descriptions and where they point, met through a feed.
#include <gtest/gtest.h>

#include <string>

#include "install/feed.h"
#include "install/json_reader.h"

namespace pelmor {
namespace {

// Reads the text as a whole feed and returns the error's text with its position, or the marker
// "(no error)" when read_releases yields Releases.
std::string read_error(std::string_view text) {
  auto result = read_releases(text);
  if (std::holds_alternative<Releases>(result)) return "(no error)";
  return std::get<ReadError>(result).text();
}

// A feed and the text expected for it, compared whole here and without its position in
// ValueFoundTemplates.
struct SyntaxCase {
  const char* feed;
  const char* message;
};

// A number is judged where it ends: a leading zero followed by a digit, a point or exponent with
// no digit after it, or a sign alone is an invalid number, pointed at the byte that cannot follow,
// or at the number's last byte when the text ends there; 1e400 is out of range at its last digit,
// column 29.
TEST(JsonReader, SyntaxDescriptions) {
  const SyntaxCase cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n ", "EOF while parsing a value at line 2 column 1"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[{}", "EOF while parsing a list at line 1 column 3"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {R"({"apps":{"a":{"version":"1")", "EOF while parsing an object at line 1 column 27"},
      {R"({"ap)", "EOF while parsing a string at line 1 column 4"},
      {R"({"apps":)", "EOF while parsing a value at line 1 column 8"},
      {R"({"apps":{"a":{"version":"1"},)", "EOF while parsing a value at line 1 column 29"},
      {R"({"apps" {}})", "expected `:` at line 1 column 9"},
      {R"({"x":[1 2],"apps":{}})", "expected `,` or `]` at line 1 column 9"},
      {R"({"apps":{} "x":1})", "expected `,` or `}` at line 1 column 12"},
      {R"({"x":nul})", "expected ident at line 1 column 9"},
      {R"({"x":tru)", "EOF while parsing a value at line 1 column 8"},
      {R"({"x":@})", "expected value at line 1 column 6"},
      {"@", "expected value at line 1 column 1"},
      {R"({"x":"\x"})", "invalid escape at line 1 column 8"},
      {R"({"x":"\u12G4"})", "invalid escape at line 1 column 11"},
      {R"({"x":01})", "invalid number at line 1 column 7"},
      {R"({"x":1.})", "invalid number at line 1 column 8"},
      {R"({"x":-})", "invalid number at line 1 column 7"},
      {R"({"x":1e+})", "invalid number at line 1 column 9"},
      // Cut off by the end of the text after a sign, point or exponent: as malformed
      // as before a brace, in a skipped value and in `size` alike.
      {R"({"x":-)", "invalid number at line 1 column 6"},
      {R"({"x":[0.)", "invalid number at line 1 column 8"},
      {R"({"x":1e)", "invalid number at line 1 column 7"},
      {R"({"x":-2.5E+)", "invalid number at line 1 column 11"},
      {R"({"apps":{"a":["1",null,[["u",1e-)", "invalid number at line 1 column 32"},
      {R"({"apps":{"a":{"version":"1","mac":{"install":{"url":"u","size":-)",
       "invalid number at line 1 column 64"},
      {R"({"x":12)", "EOF while parsing an object at line 1 column 7"},
      {R"({"apps":{"a":{"version":1e400}}})", "number out of range at line 1 column 29"},
      {R"({"apps":{"a":{"version":"\ud800"}}})", "unexpected end of hex escape at line 1 column 32"},
      {R"({"apps":{"a":{"version":"\ud800\u0041"}}})",
       "lone leading surrogate in hex escape at line 1 column 37"},
      {R"({"apps":{"a":{"version":"\udc00"}}})",
       "lone leading surrogate in hex escape at line 1 column 31"},
      {R"({"apps":{"a":{"version":"\ud800)", "EOF while parsing a string at line 1 column 31"},
      {R"({"x":"\ud800\u12"})", "invalid escape at line 1 column 17"},
      {R"({"x":"\ud800\u12)", "EOF while parsing a string at line 1 column 16"},
      {"{\"x\":\"a\tb\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 8"},
      {"{\"x\":\"a\nb\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {R"({1:2})", "key must be a string at line 1 column 2"},
      {R"({"apps":{"a":{"version":"1",}}})", "trailing comma at line 1 column 29"},
      {R"({"x":[1,],"apps":{}})", "trailing comma at line 1 column 9"},
      {R"({"apps":{}} x)", "trailing characters at line 1 column 13"},
      {R"({}{})", "trailing characters at line 1 column 3"},
      {"{}\n\n  ]", "trailing characters at line 3 column 3"},
      // Columns count bytes: the two-byte e-acute counts twice.
      {"{\"\xc3\xa9\":1,\"x\":?}", "expected value at line 1 column 13"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_error(c.feed), c.message) << "feed: " << c.feed;
  }
}

// `depth` copies of `open`, then `inner`, then `depth` copies of `close`.
std::string nest(int depth, std::string_view open, std::string_view inner, std::string_view close) {
  std::string s;
  for (int i = 0; i < depth; ++i) s += open;
  s += inner;
  for (int i = 0; i < depth; ++i) s += close;
  return s;
}

struct LongCase {
  const char* name;
  std::string feed;
  std::string message;
};

// Values the feed does not need are skipped to any depth, 300000 levels here, yet still checked
// against the grammar, and a fault inside them reads as it would item by item. The 15 bytes of
// before fix the columns: 200 brackets then 1} put the brace at 15 + 200 + 2 = 217, and 100000
// copies of the five-byte {"a": end the text at 500015.
TEST(JsonReader, SkippedValuesOfAnyDepth) {
  // 15 bytes before the skipped value.
  const std::string before = R"({"apps":{},"x":)";
  const LongCase cases[] = {
      {"arrays 200 deep", before + nest(200, "[", "", "]") + "}", "(no error)"},
      {"objects 100000 deep", before + nest(100000, R"({"a":)", "1", "}") + "}", "(no error)"},
      {"arrays and objects 300000 deep", before + nest(300000, R"([0,{"k":)", "[]", "}]") + "}",
       "(no error)"},
      // A closing bracket of the other kind, deep inside: the error of reading
      // that value item by item.
      {"brace closing an array", before + std::string(200, '[') + "1}" + std::string(200, ']') + "}",
       "expected `,` or `]` at line 1 column 217"},
      {"bracket closing an object", before + std::string(200, '[') + "{]" + std::string(200, ']') + "}",
       "key must be a string at line 1 column 217"},
      {"brace as an element", before + nest(1000, R"({"a":)", "[}", "}") + "}",
       "expected value at line 1 column 5017"},
      {"text ends 200 deep", before + std::string(200, '['), "EOF while parsing a list at line 1 column 215"},
      {"text ends after a key 100000 deep", before + nest(100000, R"({"a":)", "", ""),
       "EOF while parsing a value at line 1 column 500015"},
      // Skipped strings follow the grammar; surrogates pair up only in text that is read.
      {"lone trailing surrogate skipped", R"({"x":"\udc00","apps":{}})", "(no error)"},
      {"lone surrogates skipped, deep and in keys",
       R"({"apps":{"a":{"version":"1","notes":[["\ud800","\ud83d\u0041"],{"\udfff":"\udbff"}]}}})",
       "(no error)"},
      {"lone surrogate in an app key", R"({"apps":{"\udc00":{"version":"1"}}})",
       "lone leading surrogate in hex escape at line 1 column 16"},
      {"raw control character in a skipped key", "{\"x\":{\"a\x01\":1},\"apps\":{}}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 9"},
      {"three hex digits in a skipped string", R"({"x":["\u00e"],"apps":{}})",
       "invalid escape at line 1 column 13"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_error(c.feed), c.message) << c.name;
  }
}

// peek_kind must report Array before each opening; after DEPTH_LIMIT - 1 openings the next
// begin_array returns false and error() keeps the recursion message with the column where it
// stopped.
TEST(JsonReader, DepthLimitHoldsWhereRecordsNest) {
  // The records nest a few levels only, so a feed never meets the limit;
  // a document of arrays alone stops at its first element: `apps` is no array.
  EXPECT_EQ(read_error(std::string(100000, '[')),
            "invalid type: sequence, expected a map at line 1 column 1");
  // The limit still holds for whatever opens arrays and objects through the reader.
  const std::string brackets(200, '[');
  JsonReader in(brackets);
  for (int i = 1; i < JsonReader::DEPTH_LIMIT; ++i) {
    ASSERT_EQ(in.peek_kind(), JsonReader::Kind::Array);
    ASSERT_TRUE(in.begin_array()) << "level " << i;
  }
  EXPECT_FALSE(in.begin_array());
  EXPECT_EQ(in.error().text(), "recursion limit exceeded at line 1 column 128");
}

TEST(JsonReader, TruncationAnywhereIsAnError) {
  const std::string feed = R"({"apps":{"pdf":{"version":"2.4.0","windows":{"install":{"url":"u\u00e9",)"
                           R"("size":48213504,"sha256":"ab"},"download":["u",1,"h"]}}},"x":[true,false,null,-1.5e3]})";
  ASSERT_EQ(read_error(feed), "(no error)");
  for (std::size_t n = 0; n < feed.size(); ++n) {
    auto message = read_error(feed.substr(0, n));
    EXPECT_NE(message, "(no error)") << "prefix of " << n << " bytes";
    EXPECT_NE(message.find(" at line 1 column "), std::string::npos) << message;
  }
}

// The description names what was found by its kind and, for scalars, its value: 1E2 shows as
// floating point 100.0 and a string is quoted with its own quote escaped, while an array is named
// only as sequence. Only the part before the position is compared.
TEST(JsonReader, ValueFoundTemplates) {
  // What stands in a string's place is named by its kind and value.
  const SyntaxCase cases[] = {
      {R"({"apps":{"a":{"version":true}}})", "invalid type: boolean `true`, expected a string"},
      {R"({"apps":{"a":{"version":-7}}})", "invalid type: integer `-7`, expected a string"},
      {R"({"apps":{"a":{"version":7}}})", "invalid type: integer `7`, expected a string"},
      {R"({"apps":{"a":{"version":1E2}}})", "invalid type: floating point `100.0`, expected a string"},
      {R"({"apps":{"a":{"version":[]}}})", "invalid type: sequence, expected a string"},
      {R"({"apps":{"a":{"version":"x","mac":"q\"z"}}})",
       "invalid type: string \"q\\\"z\", expected struct Builds"},
  };
  for (const auto& c : cases) {
    auto message = read_error(c.feed);
    EXPECT_EQ(message.substr(0, message.find(" at line ")), c.message) << c.feed;
  }
}

// n copies of s, joined.
std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// The 64 are counted in decoded characters, not bytes, so 64 two-byte characters or a three-byte
// 64th stay whole, and escaping comes after the cut, so 64 quotes come out as 128 bytes. Columns
// fall where the string ends: 1048576 bytes plus two quotes give 1048578, and nine bytes of
// {"apps":" in place of the lone opening quote give 1048586.
TEST(JsonReader, LongValuesAreNamedByAShortPrefix) {
  // The value found is named by its first 64 characters, then "…"; the cut
  // falls between characters and before escaping.
  const std::string mib(1 << 20, 'x');
  const std::string ellipsis = "\xE2\x80\xA6";
  const std::string e_acute = "\xc3\xa9";
  const std::string euro = "\xe2\x82\xac";
  const std::string smile = "\xf0\x9f\x98\x80";
  // A negative size is an invalid value rather than an invalid type, as u64 takes integers but
  // none below zero; in both negative cases the sign counts as one of the 64 characters, leaving
  // 63 nines.
  const LongCase cases[] = {
      {"1 MiB document", '"' + mib + '"',
       "invalid type: string \"" + mib.substr(0, 64) + ellipsis +
           "\", expected struct Releases at line 1 column 1048578"},
      {"1 MiB apps", R"({"apps":")" + mib + R"("})",
       "invalid type: string \"" + mib.substr(0, 64) + ellipsis +
           "\", expected a map at line 1 column 1048586"},
      {"1 MiB builds", R"({"apps":{"a":{"version":"1","windows":")" + mib + R"("}}})",
       "invalid type: string \"" + mib.substr(0, 64) + ellipsis + "\", expected struct Builds"},
      {"1 MiB size", R"({"apps":{"a":["1",null,[["u",")" + mib + R"(","h"],null]]}})",
       "invalid type: string \"" + mib.substr(0, 64) + ellipsis + "\", expected u64"},
      {"64 characters are named whole", '"' + std::string(64, 'y') + '"',
       "invalid type: string \"" + std::string(64, 'y') + "\", expected struct Releases"},
      {"two-byte characters", '"' + repeat(e_acute, 65) + '"',
       "invalid type: string \"" + repeat(e_acute, 64) + ellipsis + "\", expected struct Releases"},
      {"a three-byte 64th character is kept whole", '"' + std::string(63, 'a') + euro + euro + '"',
       "invalid type: string \"" + std::string(63, 'a') + euro + ellipsis + "\", expected struct Releases"},
      {"escaped surrogate pairs", '"' + repeat(R"(\ud83d\ude00)", 100) + '"',
       "invalid type: string \"" + repeat(smile, 64) + ellipsis + "\", expected struct Releases"},
      {"escapes are not split", '"' + repeat(R"(\")", 100) + '"',
       "invalid type: string \"" + repeat(R"(\")", 64) + ellipsis + "\", expected struct Releases"},
      {"long negative size", R"({"apps":{"a":["1",null,[["u",-)" + std::string(5000, '9') + R"(,"h"],null]]}})",
       "invalid value: integer `-" + std::string(63, '9') + ellipsis + "`, expected u64"},
      {"long negative version", R"({"apps":{"a":{"version":-)" + std::string(5000, '9') + "}}}",
       "invalid type: integer `-" + std::string(63, '9') + ellipsis + "`, expected a string"},
  };
  for (const auto& c : cases) {
    auto message = read_error(c.feed);
    // Cases without a column compare the description alone.
    if (c.message.find(" at line ") == std::string::npos) message = message.substr(0, message.find(" at line "));
    EXPECT_EQ(message, c.message) << c.name;
  }
}

TEST(ReadError, TextForm) {
  EXPECT_EQ((ReadError{"trailing characters", 3, 7}).text(), "trailing characters at line 3 column 7");
  EXPECT_EQ((ReadError{"something", 0, 0}).text(), "something");
}

}  // namespace
}  // namespace pelmor
