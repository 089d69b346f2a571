// The window's fonts: the first usable Arial file in front, the program's own
// default font merged behind it.
#include "main/fonts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fs_fixtures.h"

namespace pelmor {
namespace {

namespace fs = std::filesystem;

// Both paths point into the system's DejaVu folder, so the tests that use them need these files
// installed; MONO is monospaced, so 'i' and 'M' have the same advance in it, and that shows whose
// glyphs a font ended up with.
const fs::path MONO = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
const fs::path SERIF = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";

// Each test gets a fresh atlas and its own temporary folder, which is removed when the fixture is
// destroyed.
class FontsTest : public ::testing::Test {
 protected:
  // Asking the atlas for its RGBA texture makes it build, and FontSize and glyph lookups are only
  // checked after this; it is true when a non-empty texture came back.
  bool build() {
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    atlas.GetTexDataAsRGBA32(&pixels, &w, &h);
    return pixels != nullptr && w > 0 && h > 0;
  }

  // The lookup does not fall back to another glyph, and its result is dereferenced directly, so c
  // must exist in the font.
  static float advance(ImFont* font, ImWchar c) { return font->FindGlyphNoFallback(c)->AdvanceX; }

  test::TempDir temp;
  // Members are initialised in declaration order, and temp comes first, so its folder exists
  // before dir copies the path.
  fs::path dir = temp.path();
  ImFontAtlas atlas;
};

TEST_F(FontsTest, WithoutArialEachSizeIsTheDefaultFontAlone) {
  const std::string missing = (dir / "missing.ttf").string();
  const char* paths[] = {missing.c_str()};
  const Fonts fonts = load_fonts(atlas, paths);
  // One config for each of the four sizes, because with no usable Arial file only the default font
  // is added for each.
  ASSERT_EQ(atlas.ConfigData.Size, 4);
  for (const ImFontConfig& config : atlas.ConfigData) {
    EXPECT_FALSE(config.MergeMode);
    EXPECT_STREQ(config.Name, "DejaVu Sans");
  }
  ASSERT_TRUE(build());
  // The body font is the first one added to the atlas.
  EXPECT_EQ(fonts.body, atlas.Fonts[0]) << "the body font is ImGui's default";
  EXPECT_EQ(fonts.body->FontSize, BODY_TEXT_SIZE);
  EXPECT_EQ(fonts.small->FontSize, SMALL_TEXT_SIZE);
  EXPECT_EQ(fonts.row_name->FontSize, ROW_NAME_SIZE);
  EXPECT_EQ(fonts.title->FontSize, TITLE_SIZE);
  // The default font is proportional, so the advances differ here but are equal once the
  // monospaced file is in front.
  EXPECT_NE(advance(fonts.body, 'i'), advance(fonts.body, 'M'));
}

// The paths are tried in order: a missing file, a folder, and a file that is not a font are all
// skipped, so the fourth is used and the fifth is never read.
TEST_F(FontsTest, FirstUsableFileGoesInFrontOfTheDefaultFont) {
  const std::string missing = (dir / "missing.ttf").string();
  const std::string folder = dir.string();  // opens, but reads nothing
  const std::string not_a_font = (dir / "broken.ttf").string();
  std::ofstream(not_a_font) << "this is not a font";
  const std::string first = MONO.string();
  const std::string second = SERIF.string();
  const char* paths[] = {missing.c_str(), folder.c_str(), not_a_font.c_str(), first.c_str(), second.c_str()};

  const Fonts fonts = load_fonts(atlas, paths);
  // 8 = four sizes × (the Arial file plus the default font merged behind it).
  ASSERT_EQ(atlas.ConfigData.Size, 8);
  for (int i = 0; i < 8; i += 2) {
    EXPECT_STREQ(atlas.ConfigData[i].Name, "arial");
    // The data size matches MONO's file size, which shows that the first usable path was loaded
    // under the name "arial", and SERIF was not.
    EXPECT_EQ(atlas.ConfigData[i].FontDataSize, static_cast<int>(fs::file_size(MONO)));
    EXPECT_FALSE(atlas.ConfigData[i].MergeMode);
    EXPECT_STREQ(atlas.ConfigData[i + 1].Name, "DejaVu Sans");
    EXPECT_TRUE(atlas.ConfigData[i + 1].MergeMode);
  }
  ASSERT_TRUE(build());
  // Merging keeps one font per size, so eight configs still give four fonts.
  ASSERT_EQ(atlas.Fonts.Size, 4);
  // The monospaced stand-in's glyphs win over the default font's.
  EXPECT_EQ(advance(fonts.body, 'i'), advance(fonts.body, 'M'));
  EXPECT_EQ(advance(fonts.title, 'i'), advance(fonts.title, 'M'));
}

// Text from the feed (versions, names, messages) in the alphabets and
// punctuation that the default font has is drawn with real glyphs, not "?",
// with or without Arial in front.
TEST_F(FontsTest, FeedTextOutsideLatinHasItsOwnGlyphs) {
  struct Case {
    ImWchar c;
    const char* what;
  };
  const Case cases[] = {
      {0x03B2, "Greek beta"},      {0x0416, "Cyrillic zhe"},       {0x0151, "Latin o with double acute"},
      {0x0219, "Latin s with comma"}, {0x1EC7, "Vietnamese e"},    {0x1F00, "Greek with breathing"},
      {0x2026, "ellipsis"},        {0x201C, "opening quote"},      {0x2014, "em dash"},
      {0x20AC, "euro sign"},       {0x2192, "arrow"},              {0xFFFD, "replacement character"},
  };
  const std::string missing = (dir / "missing.ttf").string();
  const std::string arial = MONO.string();
  // The same checks run once with no Arial file and once with one in front, so the default font
  // must cover these characters in both setups.
  for (const char* path : {missing.c_str(), arial.c_str()}) {
    SCOPED_TRACE(path);
    // A fresh atlas for each pass, so configs from the first pass cannot leak into the second.
    ImFontAtlas fresh;
    const char* paths[] = {path};
    const Fonts fonts = load_fonts(fresh, paths);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    fresh.GetTexDataAsRGBA32(&pixels, &w, &h);
    ASSERT_NE(pixels, nullptr);
    for (const Case& c : cases) {
      for (ImFont* font : {fonts.body, fonts.small}) {
        // The glyph must be found without fallback, must differ from '?', and must be visible,
        // meaning it draws pixels, at both the body and small sizes.
        const ImFontGlyph* glyph = font->FindGlyphNoFallback(c.c);
        ASSERT_NE(glyph, nullptr) << c.what << " at " << font->FontSize;
        EXPECT_NE(glyph, font->FindGlyphNoFallback('?')) << c.what;
        EXPECT_TRUE(glyph->Visible) << c.what;
      }
    }
  }
}

}  // namespace
}  // namespace pelmor
