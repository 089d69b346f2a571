#include "main/fonts.h"

#include <stb_truetype.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "embedded/DEFAULT_FONT_TTF.h"

namespace pelmor {

namespace {

// Latin with its first extension, general punctuation and currency signs.
// Static: the atlas keeps the pointer until it is built.
const ImWchar GLYPH_RANGES[] = {
    0x0020, 0x00FF, 0x0100, 0x017F, 0x2000, 0x206F, 0x20A0, 0x20CF, 0,
};

// The whole file, or none when it cannot be opened or read (a folder opens on
// some systems but gives a read error).
std::optional<std::vector<unsigned char>> read_file(const char* path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path, "rb"), std::fclose);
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

ImFont* add_font(ImFontAtlas& atlas, float size, const std::vector<unsigned char>* arial) {
  ImFont* font = nullptr;
  if (arial != nullptr) {
    // Every font of the atlas frees its own copy.
    void* copy = IM_ALLOC(arial->size());
    std::memcpy(copy, arial->data(), arial->size());
    ImFontConfig config;
    std::strncpy(config.Name, "arial", sizeof(config.Name) - 1);
    font = atlas.AddFontFromMemoryTTF(copy, static_cast<int>(arial->size()), size, &config, GLYPH_RANGES);
  }
  ImFontConfig fallback;
  std::strncpy(fallback.Name, "DejaVu Sans", sizeof(fallback.Name) - 1);
  fallback.FontDataOwnedByAtlas = false;  // the program's own bytes
  fallback.MergeMode = font != nullptr;   // glyphs already present are not replaced
  ImFont* merged = atlas.AddFontFromMemoryTTF(const_cast<std::uint8_t*>(DEFAULT_FONT_TTF.data()),
                                              static_cast<int>(DEFAULT_FONT_TTF.size()), size,
                                              &fallback, GLYPH_RANGES);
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
  Fonts fonts;
  // The body font first: ImGui's default font is the atlas's first.
  fonts.body = add_font(atlas, BODY_TEXT_SIZE * pixels_per_point, bytes);
  fonts.small = add_font(atlas, SMALL_TEXT_SIZE * pixels_per_point, bytes);
  fonts.row_name = add_font(atlas, ROW_NAME_SIZE * pixels_per_point, bytes);
  fonts.title = add_font(atlas, TITLE_SIZE * pixels_per_point, bytes);
  return fonts;
}

}  // namespace pelmor
