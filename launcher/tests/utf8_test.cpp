/*
 * Checks is_valid_utf8 and replace_invalid_utf8 against one table of cases. Each case gives the
 * verdict, the text after replacement, and a check that the replaced text is valid. In the
 * expected results, each byte of an invalid sequence becomes one "?", while valid bytes around it
 * stay as they are.
 */
#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace pelmor {
namespace {

struct Utf8Case {
  const char* name;
  std::string text;
  bool valid;
  // Equal to text in every valid case, since replacement leaves valid input untouched.
  std::string replaced;  // what replace_invalid_utf8 makes of it
};

const Utf8Case utf8_cases[] = {
    {"empty", "", true, ""},
    {"ascii", "plain {}", true, "plain {}"},
    {"two three and four bytes", "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true, "\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
    {"highest code point", "\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF"},
    {"lone continuation byte", "a\x80z", false, "a?z"},
    {"byte FF", "1.0\xFF", false, "1.0?"},
    {"overlong slash", "\xC0\xAF", false, "??"},
    {"overlong three bytes", "\xE0\x80\xAF", false, "???"},
    {"surrogate", "\xED\xA0\x80", false, "???"},
    {"above U+10FFFF", "\xF4\x90\x80\x80", false, "????"},
    {"F5 lead byte", "\xF5\x80\x80\x80", false, "????"},
    // Each byte of a cut sequence is replaced; the byte that broke it stays.
    {"cut before ascii", "\xE2\x82" "A", false, "??A"},
    {"cut at the end", "ok\xF0\x9F\x98", false, "ok???"},
    {"valid after invalid", "\xFF\xC3\xA9", false, "?\xC3\xA9"},
};

TEST(Utf8, ValidityAndReplacement) {
  for (const auto& c : utf8_cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_valid_utf8(c.text), c.valid);
    std::string text = c.text;
    replace_invalid_utf8(text);
    EXPECT_EQ(text, c.replaced);
    // Holds for every case: whatever the input, replacement must leave valid UTF-8.
    EXPECT_TRUE(is_valid_utf8(text));
  }
}

}  // namespace
}  // namespace pelmor
