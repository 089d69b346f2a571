#include "main/fonts.h"

#include <stb_truetype.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "embedded/DEFAULT_FONT_TTF.h"
#include "platform/files.h"
#include "platform/path_text.h"

namespace pelmor {

namespace {

// For the sizes that only ever show the program's own texts (the title, the
// row names): Latin with its first extension, general punctuation and
// currency signs. Static: the atlas keeps the pointer until it is built.
const ImWchar OWN_TEXT_RANGES[] = {
    0x0020, 0x00FF, 0x0100, 0x017F, 0x2000, 0x206F, 0x20A0, 0x20CF, 0,
};

// For the sizes that show text from the feed or from installed.json, so that
// none of it is drawn as "?": the alphabets and the punctuation, symbol and
// number blocks that the default font covers, as far as it has glyphs in
// them. Its remaining blocks (box drawing, dingbats, Braille and other
// symbols) would double the atlas and push the first frame past its goal.
const ImWchar FEED_TEXT_RANGES[] = {
    0x0020, 0x052F,  // Latin, IPA, combining marks, Greek, Cyrillic
    0x0530, 0x06FF,  // Armenian, Hebrew, Arabic
    0x10A0, 0x10FF,  // Georgian
    0x1E00, 0x1FFF,  // Latin Extended Additional, Greek Extended
    0x2000, 0x22FF,  // punctuation, super- and subscripts, currency, letterlike, number forms, arrows, mathematics
    0x2E00, 0x2E7F,  // supplemental punctuation
    0xFB00, 0xFB4F,  // ligatures
    0xFFFD, 0xFFFD,  // the replacement character
    0,
};

// The whole file, or none when it cannot be opened or read (a folder opens on
// some systems but gives a read error).
std::optional<std::vector<unsigned char>> read_file(const char* path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(open_file(path_from_utf8(path), OpenMode::Read),
                                                       std::fclose);
  if (!file) return std::nullopt;
  std::vector<unsigned char> bytes;
  unsigned char chunk[64 * 1024];
  for (;;) {
    const std::size_t got = std::fread(chunk, 1, sizeof chunk, file.get());
    bytes.insert(bytes.end(), chunk, chunk + got);
    if (got < sizeof chunk) break;
  }
  if (std::ferror(file.get())) return std::nullopt;
  return bytes;
}

// A file that is not a font would make the whole atlas fail to build, and with
// it every text of the window; such a file is passed over like a missing one.
bool usable_font(const std::vector<unsigned char>& bytes) {
  if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT_MAX)) return false;
  const int offset = stbtt_GetFontOffsetForIndex(bytes.data(), 0);
  if (offset < 0) return false;
  stbtt_fontinfo info;
  return stbtt_InitFont(&info, bytes.data(), offset) != 0;
}

ImFont* add_font(ImFontAtlas& atlas, float size, const std::vector<unsigned char>* arial, const ImWchar* ranges) {
  ImFont* font = nullptr;
  if (arial != nullptr) {
    // Every font of the atlas frees its own copy.
    void* copy = IM_ALLOC(arial->size());
    std::memcpy(copy, arial->data(), arial->size());
    ImFontConfig config;
    std::strncpy(config.Name, "arial", sizeof(config.Name) - 1);
    font = atlas.AddFontFromMemoryTTF(copy, static_cast<int>(arial->size()), size, &config, ranges);
  }
  ImFontConfig fallback;
  std::strncpy(fallback.Name, "DejaVu Sans", sizeof(fallback.Name) - 1);
  fallback.FontDataOwnedByAtlas = false;  // the program's own bytes
  fallback.MergeMode = font != nullptr;   // glyphs already present are not replaced
  ImFont* merged = atlas.AddFontFromMemoryTTF(const_cast<std::uint8_t*>(DEFAULT_FONT_TTF.data()),
                                              static_cast<int>(DEFAULT_FONT_TTF.size()), size,
                                              &fallback, ranges);
  return font != nullptr ? font : merged;
}

}  // namespace

Fonts load_fonts(ImFontAtlas& atlas, std::span<const char* const> arial_paths, float pixels_per_point) {
  std::optional<std::vector<unsigned char>> arial;
  for (const char* path : arial_paths) {
    arial = read_file(path);
    if (arial && usable_font(*arial)) break;
    arial.reset();
  }
  const std::vector<unsigned char>* bytes = arial ? &*arial : nullptr;
  // The atlas grows with the many glyphs; a height rounded up to a power of
  // two would only add empty rows to convert and upload at start.
  atlas.Flags |= ImFontAtlasFlags_NoPowerOfTwoHeight;
  Fonts fonts;
  // The body font first: ImGui's default font is the atlas's first.
  fonts.body = add_font(atlas, BODY_TEXT_SIZE * pixels_per_point, bytes, FEED_TEXT_RANGES);
  fonts.small = add_font(atlas, SMALL_TEXT_SIZE * pixels_per_point, bytes, FEED_TEXT_RANGES);
  fonts.row_name = add_font(atlas, ROW_NAME_SIZE * pixels_per_point, bytes, OWN_TEXT_RANGES);
  fonts.title = add_font(atlas, TITLE_SIZE * pixels_per_point, bytes, OWN_TEXT_RANGES);
  return fonts;
}

}  // namespace pelmor
