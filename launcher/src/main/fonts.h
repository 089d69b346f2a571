// The window's fonts. ImGui has no font families, so each text size gets one
// font made of the first usable Arial file with the default font (DejaVu
// Sans, carried in the program) merged behind it for the glyphs Arial lacks.
// The sizes that show text from outside (body and small) carry the alphabets
// and punctuation of the default font; title and row names only Latin.
#pragma once

#include <imgui.h>

#include <span>

namespace pelmor {

inline constexpr float BODY_TEXT_SIZE = 13.0f;
inline constexpr float SMALL_TEXT_SIZE = 9.0f;
inline constexpr float ROW_NAME_SIZE = 17.0f;
inline constexpr float TITLE_SIZE = 26.0f;

struct Fonts {
  ImFont* body = nullptr;
  ImFont* small = nullptr;
  ImFont* row_name = nullptr;
  ImFont* title = nullptr;
};

// Adds the four fonts to `atlas` at the sizes above times `pixels_per_point`,
// taking Arial from the first of `arial_paths` that can be read and is a
// font; without one the fonts are the default font alone. The atlas is not
// built here.
Fonts load_fonts(ImFontAtlas& atlas, std::span<const char* const> arial_paths,
                 float pixels_per_point = 1.0f);

}  // namespace pelmor
