// How much of a text from outside the page draws: whole up to a number of
// characters, else cut on a character boundary with "…" after it.
#include "main/page_text.h"

#include <gtest/gtest.h>

#include <string>

namespace pelmor {
namespace {

TEST(ShownText, CutsAfterTheGivenNumberOfCharactersNeverInsideOne) {
  struct Case {
    std::string text;
    std::size_t max_chars;
    std::string shown;
  };
  const Case cases[] = {
      {"", 3, ""},
      {"abc", 3, "abc"},
      {"abcd", 3, "abc\u2026"},
      {"0.2.0-\u03b2", 7, "0.2.0-\u03b2"},                 // two bytes, one character
      {"\u03b2\u03b2\u03b2", 2, "\u03b2\u03b2\u2026"},
      {"a\u20ac\U0001F600b", 3, "a\u20ac\U0001F600\u2026"},  // three and four bytes
      {"\x80\x80\x80", 2, "\x80\x80\u2026"},               // stray continuation bytes count one each
      {"\xE2x\xE2x", 2, "\xE2x\u2026"},                    // a lead byte without its continuation
      {"abc", 0, "\u2026"},
  };
  for (const Case& c : cases) EXPECT_EQ(shown_text(c.text, c.max_chars), c.shown) << c.text;
}

TEST(ShownText, AMebibyteIsCutToTheDefaultLength) {
  for (const std::string& unit : {std::string("x"), std::string("\u0416"), std::string("\xF0\x9F\x98\x80")}) {
    std::string big;
    while (big.size() < (1u << 20)) big += unit;
    const std::string shown = shown_text(big);
    EXPECT_EQ(shown, big.substr(0, SHOWN_TEXT_CHARS * unit.size()) + "\u2026");
  }
}

}  // namespace
}  // namespace pelmor
